#!/usr/bin/python3
"""A kernel from a .npy file through tavenor.cluster: memory-mapped against held in memory.

Computes the kernel of a generated PPI-like network once and saves it with numpy.save (not
measured), then clusters it in two fresh processes, one after the other: one that loads the
file whole (numpy.load) and one that maps it (numpy.load(mmap_mode="r")). Prints each run's
time and peak resident memory, their ratio (mapped / held), and the peak against the goal for
the mapped run: at most 1.1 x the kernel's bytes plus 256 MiB (which only a kernel used where
it lies, without a copy, can meet). Both runs must give the same modules. --order C saves it in C order, as most other tools write arrays. Usage:

    bench/kernel_memmap.py [--python-path build/python] [--genes 20000] [--order F|C] [--work DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate  # noqa: E402

PREPARE = r"""
import sys, numpy, tavenor
network_path, genes_path, kernel_path, order = sys.argv[1:5]
network = tavenor.read_network(network_path)
kernel = tavenor.diffusion_kernel(network, beta=0.01)  # column-major, as the core holds it
numpy.save(kernel_path, kernel if order == "F" else numpy.ascontiguousarray(kernel))
"""

CLUSTER = r"""
import json, resource, sys, time, warnings, numpy, tavenor
network_path, genes_path, kernel_path, mode = sys.argv[1:5]
warnings.simplefilter("ignore", getattr(tavenor, "InputWarning", UserWarning))
network = tavenor.read_network(network_path)
weights = tavenor.read_gene_list(genes_path)
scores = tavenor.importance(network, weights)
start = time.perf_counter()
kernel = numpy.load(kernel_path, mmap_mode="r" if mode == "mapped" else None)
clustering = tavenor.cluster(network, kernel, scores, weights, size=50)
seconds = time.perf_counter() - start
membership = clustering.membership  # a Series now; a table (Gene, Module, seed_gene) before
membership = membership["Module"] if hasattr(membership, "columns") else membership
print(json.dumps({"seconds": seconds, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024,
                  "modules": int(len(clustering)), "membership": membership.tolist()}))
"""


def run(script, arguments, python_path):
    env = dict(os.environ, PYTHONPATH=python_path)
    done = subprocess.run([sys.executable, "-c", script] + arguments, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(done.stderr)
    return done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--python-path", default=os.path.join(HERE, "..", "build", "python"))
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--work", help="folder for the inputs and the .npy kernel (default: a temporary one)")
    parser.add_argument("--order", choices=("F", "C"), default="F",
                        help="the layout of the saved kernel: F (as computed) or C (as most other tools write)")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="tavenor-memmap-")
    network, genes = generate(options.genes, work, seed=1)
    kernel = os.path.join(work, f"kernel_{options.genes}_{options.order}.npy")
    if not os.path.exists(kernel):
        run(PREPARE, [network, genes, kernel, options.order], options.python_path)
    kernel_bytes = os.path.getsize(kernel)
    results = {}
    for mode in ("held", "mapped"):
        with open("/proc/loadavg") as load:
            before = load.read().split()[0]
        results[mode] = json.loads(run(CLUSTER, [network, genes, kernel, mode], options.python_path))
        results[mode]["load"] = before
    goal = 1.1 * kernel_bytes + 256 * 2**20
    gib = 2.0**30
    print(f"kernel {kernel_bytes / gib:.2f} GiB ({options.genes} genes, {options.order} order); goal for the mapped peak "
          f"{goal / gib:.2f} GiB")
    for mode in ("held", "mapped"):
        r = results[mode]
        print(f"{mode:7s} {r['seconds']:7.1f} s  peak {r['peak'] / gib:5.2f} GiB = {r['peak'] / kernel_bytes:4.2f} x "
              f"the kernel  {r['modules']} modules  (load {r['load']})")
    held, mapped = results["held"], results["mapped"]
    print(f"mapped / held: time {mapped['seconds'] / held['seconds']:.3f} x, peak {mapped['peak'] / held['peak']:.3f} x;"
          f" mapped peak / goal {mapped['peak'] / goal:.3f}; same modules: {held['membership'] == mapped['membership']}")


if __name__ == "__main__":
    main()
