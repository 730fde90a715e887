"""Conversion cost against size: a dict of N fields and a list of N items to the host and back
through the probe module's "echo" (medians of five runs). Linear conversions keep the time per
item flat as N grows.

    PYTHONPATH=build/python VELTRA_TEST_MODULE_DIR=build/tests/modules /usr/bin/python3 bench/python/conversion_bench.py
"""

import os
import statistics
import time

import veltra


def median_seconds(value, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        veltra.call("probe", "echo", value)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    veltra.set_module_path([os.environ["VELTRA_TEST_MODULE_DIR"]])
    print(f"{'N':>8} {'dict s':>9} {'us/field':>9} {'list s':>9} {'us/item':>9}")
    for n in (25_000, 50_000, 100_000, 200_000):
        d = median_seconds({f"f{i}": float(i) for i in range(n)})
        items = median_seconds([float(i) for i in range(n)])
        print(f"{n:>8} {d:>9.3f} {d / n * 1e6:>9.2f} {items:>9.3f} {items / n * 1e6:>9.2f}")


if __name__ == "__main__":
    main()
