"""defer from Python: nothing runs during the call, everything runs once, in order, at the next
idle point (process_events or the interpreter's exit), and one failure does not stop the rest."""

import subprocess
import sys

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


def test_posted_work_runs_at_interpreter_exit_with_what_it_posts():
    code = ("import veltra\n"
            "veltra.defer(lambda: (print('ran at exit', flush=True), veltra.defer(lambda: print('and its own'))))\n"
            "print('before exit', flush=True)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["before exit", "ran at exit", "and its own"]


def test_work_that_keeps_posting_stops_at_exit_and_says_so():
    code = ("import veltra\n"
            "def again(): veltra.defer(again)\n"
            "veltra.defer(again)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert "1 posted request(s) were still queued after 100 rounds" in run.stderr
