#!/usr/bin/python3
"""Network propagation against numpy on the same matrices, side by side.

For each network size: generates a PPI-like network and gene list (generate_inputs.py,
--edges 5N, seeded), runs bench_propagation (Tavenor's -D kernel, kernel file write and
read-back, -G scores), then numpy in a separate process on the matrices the tool exported:
  -D  numpy.linalg.eigh of the negated Laplacian, then V * exp(beta lambda) @ V.T
  file numpy.savetxt(fmt="%g", delimiter="\\t") and numpy.loadtxt of that file
  -G  numpy.linalg.solve of the dense system (I - (1 - r) W) / r x = v
and prints times, ratios (Tavenor / numpy), peak memory and how far the results differ.

Good: kernel ratio <= 0.95; file write and read each >= 5x faster than savetxt/loadtxt;
-G >= 20x faster than the dense solve at 5000 genes.

Usage: bench/propagation.py [--build DIR] [--sizes 2000 5000] [--seed 1] [--threads N]
--threads sets OMP_NUM_THREADS and OPENBLAS_NUM_THREADS for both sides (on a machine whose
cores are busy with other work, one thread each gives steadier ratios).
Needs the system Python with numpy (Debian: python3-numpy).
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
BETA, RESTART = 0.01, 0.5


def numpy_baseline(work):
    """Runs in its own process so that its peak memory is its own."""
    n = int(open(os.path.join(work, "genes")).read())
    edges = np.loadtxt(os.path.join(work, "edges.tsv"), ndmin=2)
    i, j, w = edges[:, 0].astype(int), edges[:, 1].astype(int), edges[:, 2]
    a = np.zeros((n, n))
    a[i, j] = w
    a[j, i] = w
    sums = a.sum(axis=0)
    out = {}

    h = a - np.diag(sums)
    start = time.perf_counter()
    lam, v = np.linalg.eigh(h)
    kernel = (v * np.exp(BETA * lam)) @ v.T
    out["kernel_seconds"] = time.perf_counter() - start
    del v, h
    out["kernel_peak_mib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    tool = np.fromfile(os.path.join(work, "kernel.bin")).reshape(n, n, order="F")
    out["kernel_max_difference"] = float(np.abs(tool - kernel).max())
    out["kernel_asymmetry"] = float(np.abs(tool - tool.T).max())
    out["kernel_row_sum_error"] = float(np.abs(tool.sum(axis=1) - 1).max())
    del tool

    path = os.path.join(work, "numpy_kernel.txt")
    start = time.perf_counter()
    np.savetxt(path, kernel, fmt="%g", delimiter="\t")
    out["write_seconds"] = time.perf_counter() - start
    start = time.perf_counter()
    back = np.loadtxt(path, delimiter="\t")
    out["read_seconds"] = time.perf_counter() - start
    assert back.shape == (n, n)
    os.remove(path)
    del back, kernel

    f = np.abs(np.loadtxt(os.path.join(work, "weights.txt"), ndmin=1))
    start = time.perf_counter()
    m = (np.eye(n) - (1 - RESTART) * (a / sums)) / RESTART
    x = np.linalg.solve(m, f / f.sum())
    out["walk_seconds"] = time.perf_counter() - start
    tool = np.loadtxt(os.path.join(work, "scores.txt"), ndmin=1)
    out["walk_relative_difference"] = float(np.abs(tool - x).max() / np.abs(x).max())
    for key, value in out.items():
        print(key, value)


def parse(text):
    values = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        values[key] = float(value)
    return values


def run_size(build, genes, seed):
    with tempfile.TemporaryDirectory(prefix="tavenor_propagation_") as work:
        network, gene_list = os.path.join(work, "network.tsv"), os.path.join(work, "genes.tsv")
        subprocess.run([sys.executable, os.path.join(HERE, "generate_inputs.py"), "--genes", str(genes), "--edges",
                        str(5 * genes), "--seed", str(seed), "--network", network, "--gene-list", gene_list],
                       check=True)
        tool = parse(subprocess.run([os.path.join(build, "bench_propagation"), network, gene_list, work, str(BETA),
                                     str(RESTART)], check=True, capture_output=True, text=True).stdout)
        with open(os.path.join(work, "genes"), "w") as out:
            out.write(str(int(tool["genes"])))
        base = parse(subprocess.run([sys.executable, __file__, "--numpy-part", work], check=True,
                                    capture_output=True, text=True).stdout)

    n = int(tool["genes"])
    print(f"\n{n} genes, {int(tool['edge_entries']) // 2} edges (generated with {genes} genes, seed {seed})")
    print(f"{'step':<14}{'tavenor s':>11}{'numpy s':>11}{'ratio':>9}   target")
    rows = [("-D kernel", "kernel_seconds", "<= 0.95"), ("kernel write", "write_seconds", "<= 0.2"),
            ("kernel read", "read_seconds", "<= 0.2"), ("-G scores", "walk_seconds", "<= 0.05")]
    for name, key, target in rows:
        print(f"{name:<14}{tool[key]:>11.4f}{base[key]:>11.4f}{tool[key] / base[key]:>9.4f}   {target}")
    print(f"peak memory: tavenor {tool['kernel_peak_mib']:.0f} MiB during -D "
          f"(one n x n matrix is {tool['kernel_matrix_mib']:.0f} MiB, {tool['before_kernel_mib']:.0f} MiB before), "
          f"numpy {base['kernel_peak_mib']:.0f} MiB")
    print(f"agreement: kernel max |tavenor - numpy| {base['kernel_max_difference']:.2e}, "
          f"asymmetry {base['kernel_asymmetry']:.1e}, row sums off 1 by {base['kernel_row_sum_error']:.1e}, "
          f"read-back relative change {tool['read_max_relative_change']:.1e}; "
          f"-G relative difference {base['walk_relative_difference']:.1e}"
          f"{' (dense fallback used)' if tool['walk_dense_fallback'] else ''}")


def main(argv):
    if len(argv) == 2 and argv[0] == "--numpy-part":
        numpy_baseline(argv[1])
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), help="build directory")
    parser.add_argument("--sizes", type=int, nargs="+", default=[2000, 5000], help="genes per network")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, help="threads for both sides (default: the libraries' own)")
    args = parser.parse_args(argv)
    if args.threads:
        os.environ["OMP_NUM_THREADS"] = os.environ["OPENBLAS_NUM_THREADS"] = str(args.threads)
    for genes in args.sizes:
        run_size(args.build, genes, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
