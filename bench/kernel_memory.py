#!/usr/bin/python3
"""The kernel held whole (TAVENOR_KERNEL_MEMORY=matrix) against the kernel streamed in blocks of
rows (=stream), for each set of steps a run can ask for, on PPI-like synthetic networks
(generate_inputs.py, E = 5n, seeded by n). It is what `auto` chooses by: which path is faster
for the steps asked, given that both fit.

For each size and each step set the two paths run alternately, --repeat times each, under
/usr/bin/time -v. The script prints the wall seconds and the peak resident set of every run,
the ratios stream / matrix of the mean wall times and of the mean CPU times (user and system:
steadier than the wall time on a machine shared with others), and whether every output file is byte-identical
between the two paths. The runs that read a kernel (--diffusion_kernel) read the file a matrix
`-D -G` run wrote for that network first. The step set "scores" runs `-D -G` on the same
network with its weights rescaled to scores of 150 to 999: there the matrix path may take the
eigensolver (TAVENOR_KERNEL_METHOD=auto), which the streamed path cannot, so its files may differ
in the last written digit. The load average before and after each pair is printed with it.
Every run writes its kernel file (about 12 n^2 bytes) in the working folder; the script checks
the free disk first and deletes each run's files when it is measured. Usage:

    bench/kernel_memory.py [--binary build/tavenor] [--sizes 2000 8000 20000] [--repeat 2]
        [--sets all|NAME ...] [--work DIR]
"""
import argparse
import glob
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, genes_in, run_stamped  # noqa: E402
from kernel_paths import rescale_to_scores  # noqa: E402
from kernel_stream import load, outputs, remove_outputs, same_file  # noqa: E402

GIB = 1024.0 ** 3

# name, options besides -j, --network and --gene_list ({kernel}: the kernel file of the
# network), and the network: "plain" or "scores".
STEP_SETS = [
    ("D G P C", "-D -G -P 4 -C -s 50", "plain"),
    ("D G C", "-D -G -C -s 50", "plain"),
    ("D G C perm", "-D -G -C -s 50 --permutations 100", "plain"),
    ("D G P", "-D -G -P 4", "plain"),
    ("D G", "-D -G", "plain"),
    ("file G P C", "--diffusion_kernel {kernel} -G -P 4 -C -s 50", "plain"),
    ("file G C perm", "--diffusion_kernel {kernel} -G -C -s 50 --permutations 100", "plain"),
    ("file G C", "--diffusion_kernel {kernel} -G -C -s 50", "plain"),
    ("scores", "-D -G", "scores"),
]


def run(binary, options, network, genes, directory, job, memory):
    env = dict(os.environ, TAVENOR_KERNEL_MEMORY=memory)
    command = [binary] + options.split() + ["-j", job, "--network", network, "--gene_list", genes]
    _, _, total, peak_kb, err = run_stamped(command, directory, env)
    cpu = sum(float(x) for x in re.findall(r"(?:User|System) time \(seconds\): ([0-9.]+)", err))
    return total, peak_kb * 1024.0, cpu


def kernel_file(binary, network, genes, directory):
    """Writes the network's kernel with a matrix -D -G run; returns its path."""
    job = "kernel_" + os.path.basename(network)
    run(binary, "-D -G", network, genes, directory, job, "matrix")
    path = glob.glob(os.path.join(directory, job + "_diffusion_kernel_*.txt"))[0]
    for other in glob.glob(os.path.join(directory, job + "_*")):
        if other != path:
            os.remove(other)
    return path


def compare(directory):
    names = outputs(directory, "matrix")
    differ = [x for x in names if not os.path.exists(os.path.join(directory, "stream" + x)) or
              not same_file(os.path.join(directory, "matrix" + x), os.path.join(directory, "stream" + x))]
    if names != outputs(directory, "stream"):
        differ.append("(file lists)")
    return f"{len(names)} byte-identical" if not differ else "DIFFER: " + " ".join(differ)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--sizes", type=int, nargs="*", default=[2000, 8000, 20000])
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--sets", nargs="*", default=["all"], help="step set names (default all)")
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = args.work or tempfile.mkdtemp(prefix="tavenor_memory_")
    os.makedirs(work, exist_ok=True)
    sets = [s for s in STEP_SETS if "all" in args.sets or s[0] in args.sets]

    print("| steps | n | matrix: seconds | stream: seconds | matrix: peak | stream: peak | stream / matrix"
          " (mean time) | stream / matrix (mean CPU time) | files | load before / after |")
    print("|" + "---|" * 10, flush=True)
    for n in args.sizes:
        network, genes = generate(n, work, n)
        scores = None
        genes_n = genes_in(network)
        # Two runs' files and the input kernel at once.
        need = 13.0 * genes_n * genes_n * 3
        free = shutil.disk_usage(work).free
        if free < need * 1.1:
            print(f"| n = {n}: {need / 1e9:.0f} GB of kernel files needed, {free / 1e9:.0f} GB free: skipped |")
            continue
        kernel = None
        for name, options, which in sets:
            if "{kernel}" in options and kernel is None:
                kernel = kernel_file(binary, network, genes, work)
            if which == "scores" and scores is None:
                scores = os.path.join(work, f"network_{n}_scores.tsv")
                shutil.copyfile(network, scores)
                rescale_to_scores(scores)
            options = options.format(kernel=kernel)
            graph = scores if which == "scores" else network
            times = {"matrix": [], "stream": []}
            peaks = {"matrix": [], "stream": []}
            cpus = {"matrix": [], "stream": []}
            before = load()
            files = ""
            for r in range(args.repeat):
                for memory in ("matrix", "stream"):
                    total, peak, cpu = run(binary, options, graph, genes, work, memory, memory)
                    times[memory].append(total)
                    cpus[memory].append(cpu)
                    peaks[memory].append(peak)
                if r == 0:
                    files = compare(work)
                for memory in ("matrix", "stream"):
                    remove_outputs(work, memory)
            mean = {k: sum(v) / len(v) for k, v in times.items()}
            print(f"| {name} | {genes_n} | {' '.join(f'{t:.1f}' for t in times['matrix'])} |"
                  f" {' '.join(f'{t:.1f}' for t in times['stream'])} |"
                  f" {max(peaks['matrix']) / GIB:.2f} GiB | {max(peaks['stream']) / GIB:.2f} GiB |"
                  f" {mean['stream'] / mean['matrix']:.2f} | {sum(cpus['stream']) / sum(cpus['matrix']):.2f} |"
                  f" {files} | {before} / {load()} |", flush=True)
        for path in [network, genes, scores, kernel]:
            if path:
                os.remove(path)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
