"""Every way an error or a warning reaches Python."""

import re
import warnings

import numpy as np
import pytest

import veltra
from veltra import _veltra


def raised(*args, **kwargs):
    with pytest.raises(veltra.HostError) as info:
        veltra.call(*args, **kwargs)
    return info.value


@pytest.mark.parametrize("args, identifier, arguments", [
    (("probe", "raise"), "veltratest:probe:noArguments", ()),
    (("probe", "raiseWithArguments"), "veltratest:probe:withArguments", (-7, "f\u00e9lt.tif", "strips")),
    (("probe", "throwStd"), "", ()),
    (("probe", "throwOther"), "", ()),
    (("nosuchmodule",), "VELTRA:gw:moduleNotFound", None),
    (("../modules/probe", "echo"), "VELTRA:gw:moduleNotFound", None),  # no folder part in a name
    (("probe", "unlock"), "VELTRA:gw:unlockedTooOften", ("probe",)),
])
def test_module_errors_carry_identifier_message_and_arguments(args, identifier, arguments):
    e = raised(*args)
    assert e.identifier == identifier
    assert e.message and "{" not in e.message
    if arguments is not None:
        assert e.arguments == arguments
    assert str(e) == (f"{identifier}: {e.message}" if identifier else e.message)


def test_code_after_a_raise_never_runs_and_temporaries_are_freed():
    raised("probe", "raiseWithArguments")
    assert veltra.call("probe", "reached") == 0.0


@pytest.mark.parametrize("value, identifier", [
    (np.zeros(3, np.complex128), "VELTRA:python:unsupportedDtype"),
    (np.zeros(3, np.float16), "VELTRA:python:unsupportedDtype"),
    (np.array(["a"]), "VELTRA:python:unsupportedDtype"),
    ({1, 2}, "VELTRA:python:unsupportedValue"),
    (b"bytes", "VELTRA:python:unsupportedValue"),
    (2 ** 53 + 1, "VELTRA:python:inexactInteger"),
    ({1: "x"}, "VELTRA:python:fieldNameNotText"),
    ({"not a name": 1.0}, "VELTRA:hv:invalidFieldName"),
    ([1.0, {"a": {2}}], "VELTRA:python:unsupportedValue"),
])
def test_values_without_a_host_form_are_refused_before_the_call(value, identifier):
    assert raised("probe", "echo", value).identifier == identifier


@pytest.mark.parametrize("outputs", [-1, 1.5, "2", True])
def test_bad_output_counts(outputs):
    assert raised("probe", "echo", 1.0, outputs=outputs).identifier == "VELTRA:python:badOutputCount"


def test_python_exception_in_a_callback_becomes_a_host_error():
    e = raised("probe", "invoke", lambda: 1 / 0)
    assert e.identifier == "VELTRA:python:callbackFailed"
    assert e.arguments == ("ZeroDivisionError", "division by zero")


def test_host_error_in_a_callback_keeps_its_identifier():
    def nested():
        veltra.call("probe", "raiseWithArguments")

    e = raised("probe", "invoke", nested)
    assert e.identifier == "veltratest:probe:withArguments"
    assert e.arguments == (-7, "f\u00e9lt.tif", "strips")


def test_callback_returning_too_few_values():
    handle = veltra.call("probe", "echo", lambda: 1.0)
    with pytest.raises(veltra.HostError) as info:
        handle(outputs=2)
    assert info.value.identifier == "VELTRA:python:callbackResults"
    assert info.value.arguments == (1, 2)


def test_warning_goes_through_python_warnings_with_its_identifier():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert veltra.call("probe", "warn") == 1.0
    assert len(caught) == 1
    w = caught[0]
    assert issubclass(w.category, veltra.HostWarning)
    assert w.message.identifier == "veltratest:probe:careful"
    assert w.message.arguments == (42,)
    assert w.filename == __file__  # points at the caller's line


def test_warnings_can_be_made_errors_without_leaking():
    with warnings.catch_warnings():
        warnings.simplefilter("error", veltra.HostWarning)
        with pytest.raises(veltra.HostWarning):
            veltra.call("probe", "warn")


def test_package_messages_are_in_the_catalog_with_their_arguments():
    for identifier, arity in _veltra.message_table():
        text = _veltra.catalog_text(identifier)
        assert text is not None, identifier
        placeholders = [int(n) for n in re.findall(r"\{(\d+)\}", text)]
        assert max(placeholders, default=0) == arity, identifier
