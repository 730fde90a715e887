"""defer from Python: nothing runs during the call, everything runs once, in order, at the next
idle point (process_events or the interpreter's exit), and one failure does not stop the rest."""

import subprocess
import sys
import threading

import veltra


def test_posted_functions_run_once_in_order_at_the_idle_point():
    ran = []
    for i in range(5):
        veltra.defer(lambda i=i: ran.append(i))
        assert ran == []
    assert veltra.pending_events() == 5
    assert veltra.process_events() == 5
    assert ran == [0, 1, 2, 3, 4]
    assert veltra.process_events() == 0
    assert ran == [0, 1, 2, 3, 4]


def test_work_posted_by_posted_work_waits_for_the_next_idle_point():
    ran = []
    veltra.defer(lambda: (ran.append("outer"), veltra.defer(lambda: ran.append("inner"))))
    veltra.process_events()
    assert ran == ["outer"]
    veltra.process_events()
    assert ran == ["outer", "inner"]


def test_a_failing_function_is_reported_and_the_next_runs(capsys):
    ran = []
    veltra.defer(lambda: 1 / 0)
    veltra.defer(lambda: ran.append("after"))
    veltra.process_events()
    assert ran == ["after"]
    assert "VELTRA:python:callbackFailed" in capsys.readouterr().err


def test_posted_work_runs_at_interpreter_exit():
    code = ("import veltra\n"
            "veltra.defer(lambda: print('ran at exit', flush=True))\n"
            "print('before exit', flush=True)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["before exit", "ran at exit"]


def test_one_host_call_at_a_time():
    inside, release, order = threading.Event(), threading.Event(), []

    def blocking():
        inside.set()
        release.wait(10)
        order.append("first done")

    first = threading.Thread(target=lambda: veltra.call("probe", "invoke", blocking))
    first.start()
    assert inside.wait(10)
    second = threading.Thread(target=lambda: (veltra.call("probe", "echo", 1.0), order.append("second done")))
    second.start()
    second.join(0.2)
    assert order == []  # the second call waits for the host while the first holds it
    release.set()
    first.join(10)
    second.join(10)
    assert order == ["first done", "second done"]
