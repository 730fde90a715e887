"""Threads: one host call at a time, and the GIL released while a module runs."""

import faulthandler
import os
import threading

import veltra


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


def test_other_python_threads_run_while_a_module_runs(tmp_path):
    # pixload blocks inside the module, in C++, opening a FIFO until a writer comes; only this
    # thread can be that writer, and only if the module call let go of the GIL. Were it held,
    # the two would wait for each other: the watchdog then ends the process and the test fails.
    fifo = tmp_path / "pipe.tif"
    os.mkfifo(fifo)
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        errors = []

        def read():
            try:
                veltra.pixload.read(fifo)
            except veltra.HostError as e:
                errors.append(e.identifier)

        reader = threading.Thread(target=read)
        reader.start()
        writer = os.open(fifo, os.O_WRONLY)
        try:
            os.write(writer, b"II*\0")  # then the end: no TIFF file can be read from a pipe
        except BrokenPipeError:
            pass  # the module may have given up on the pipe before these bytes came
        os.close(writer)
        reader.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert len(errors) == 1 and errors[0]
