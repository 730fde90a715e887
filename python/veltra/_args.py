"""Checking the arguments of the TIFF library: keys, regions, outputs; and its one error maker.

Every error the library raises on its own goes through ``error()``, under a ``VELTRA:python:``
identifier whose text is in the host's catalog.
"""

import operator

import numpy as np

from . import _veltra

def error(key, *args):
    """The exception for ``VELTRA:python:<key>``, of the class the package gives the identifier
    (a HostError that is also the built-in that fits: ValueError, TypeError, IndexError, ...)."""
    return _veltra.package_error(key, *args)


def describe_type(value):
    return type(value).__qualname__


def integer(name, value):
    """``value`` as an int; floats, bools and strs are refused, naming the argument."""
    if isinstance(value, (bool, np.bool_)):
        raise error("notAnInteger", name, describe_type(value))
    try:
        return operator.index(value)
    except TypeError:
        raise error("notAnInteger", name, describe_type(value)) from None


def optional_integer(name, value):
    return None if value is None else integer(name, value)


class Axis:
    """One axis of a region, normalised: ``start``, ``step`` (>= 1) and ``count`` elements read
    in increasing order; ``reverse`` when numpy's selection runs backwards; ``drop`` when an int
    picked one element (numpy then removes the axis)."""

    __slots__ = ("start", "step", "count", "reverse", "drop")

    def __init__(self, start, step, count, reverse=False, drop=False):
        self.start, self.step, self.count, self.reverse, self.drop = start, step, count, reverse, drop

    @property
    def stop(self):
        """The exclusive stop of the increasing read."""
        return self.start + (self.count - 1) * self.step + 1

    def as_tuple(self):
        return (self.start, self.stop, self.step)


def axis(name, value, extent):
    """numpy's selection ``value`` (None, int, slice or range) of an axis of ``extent``."""
    if value is None:
        return Axis(0, 1, extent)
    if isinstance(value, range):
        value = slice(value.start, value.stop, value.step)
    if isinstance(value, slice):
        start, stop, step = value.start, value.stop, value.step
        # Plain ints and None (the usual slice) need no conversion; anything else is checked.
        if not ((start is None or type(start) is int) and (stop is None or type(stop) is int)
                and (step is None or type(step) is int)):
            start, stop, step = (optional_integer(name, v) for v in (start, stop, step))
        if step == 0:
            raise error("zeroStep", name)
        indices = range(*slice(start, stop, step).indices(extent))
        count = len(indices)
        if count == 0:
            return Axis(0, 1, 0)
        # A step beyond the extent selects the start alone: read with step 1 (the reader's steps
        # are 64-bit, Python's are not bounded).
        if indices.step > 0:
            return Axis(indices.start, indices.step if indices.step <= extent else 1, count)
        return Axis(indices[-1], -indices.step if -indices.step <= extent else 1, count, reverse=True)
    if isinstance(value, (bool, np.bool_, float, np.floating)) or not hasattr(value, "__index__"):
        raise error("badAxis", name, describe_type(value))
    i = operator.index(value)
    if not -extent <= i < extent:
        raise error("axisIndexOutOfRange", name, i, extent)
    return Axis(i % extent, 1, 1, drop=True)


def page_numbers(key, count, what="key"):
    """tifffile's page key over ``count`` pages: the list of zero-based page numbers, and
    whether the key was a single int (then the stack axis is dropped)."""
    if isinstance(key, range):
        key = slice(key.start, key.stop, key.step)
    if isinstance(key, np.ndarray) and key.ndim:
        key = key.tolist()
    if isinstance(key, slice):
        start, stop, step = (optional_integer(what, v) for v in (key.start, key.stop, key.step))
        if step == 0:
            raise error("zeroStep", what)
        return list(range(*slice(start, stop, step).indices(count))), False
    if isinstance(key, (str, bytes)) or isinstance(key, (float, np.floating)):
        raise error("badKey", describe_type(key))
    if hasattr(key, "__index__") or isinstance(key, (bool, np.bool_)):
        return [page_number(key, count, what)], True
    try:
        items = list(key)
    except TypeError:
        raise error("badKey", describe_type(key)) from None
    return [page_number(k, count, what) for k in items], False


def page_number(key, count, what="key"):
    i = integer(what, key)
    if not -count <= i < count:
        raise error("pageOutOfRange", i, count)
    return i % count


def order(value):
    if value not in ("C", "F"):
        raise error("badOrder", repr(value))
    return value


def maxworkers(value):
    value = optional_integer("maxworkers", value)
    if value is not None and value < 1:
        raise error("badMaxworkers", value)
    return value


def progress(value):
    if value is not None and not callable(value):
        raise error("notCallable", "progress", describe_type(value))
    return value


def read_options(order_, maxworkers_, progress_):
    """The checked (order, maxworkers, progress) of a read; the defaults pass without a look."""
    if order_ != "C":
        order_ = order(order_)
    if maxworkers_ is not None:
        maxworkers_ = maxworkers(maxworkers_)
    if progress_ is not None:
        progress_ = progress(progress_)
    return order_, maxworkers_, progress_


def output(out, shape, dtype):
    """Checks a caller's ``out`` against the result's shape and dtype; it must be writable."""
    if not isinstance(out, np.ndarray):
        raise error("badOut", describe_type(out))
    if out.shape != tuple(shape) or out.dtype != dtype:
        raise error("outMismatch", str(out.shape), str(out.dtype), str(tuple(shape)), str(dtype))
    if not out.flags.writeable:
        raise error("outReadOnly")
    return out

