#!/usr/bin/python3
"""The -D step by each of its two paths, and by the automatic choice, against numpy.

For each network: `tavenor -D -G` with TAVENOR_KERNEL_METHOD=expansion, =dense and =auto under
/usr/bin/time -v (the -D step's duration from the moment its console messages appear, peak
memory as a multiple of 8n^2), and in the same script numpy's `eigh` of the same negated
Laplacian followed by `(V * exp(beta lambda)) @ V.T`, in its own process. bench_kernel_plan
gives the expansion's terms, both estimates and the automatic choice.

Networks: PPI-like synthetic ones from generate_inputs.py (E = 5n, seeded by n; weighted and
`--two-column`), the real networks in --real (network.tsv and genes.tsv per folder) when
present, and networks whose weights are rescaled to scores of 150 to 999. Then, optionally,
a whole `-D -G -P 4 -C -s 50` run at --whole-run genes and a `-D -G` run at --big genes.

    bench/kernel_paths.py [--build build] [--sizes 2000 5000 10000] [--dense-up-to 5000]
        [--numpy-up-to 10000] [--expansion-only 20000] [--numpy-seconds 20000=1002]
        [--whole-run 20000] [--big 40000] [--work DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import end_to_end  # noqa: E402  (step stamps of a whole run)

BETA = 0.01


def generate(directory, n, edges, seed, two_column=False, tag=""):
    network = os.path.join(directory, f"network_{n}{tag}.tsv")
    genes = os.path.join(directory, f"genes_{n}{tag}.tsv")
    command = [sys.executable, os.path.join(HERE, "generate_inputs.py"), "--genes", str(n), "--edges", str(edges),
               "--seed", str(seed), "--network", network, "--gene-list", genes]
    if two_column:
        command.append("--two-column")
    subprocess.run(command, check=True)
    return network, genes


def rescale_to_scores(path, low=150, high=999):
    """Rewrites the weights of a network file linearly onto whole scores low..high."""
    with open(path) as f:
        header, *lines = f.read().splitlines()
    rows = [line.split("\t") for line in lines]
    weights = [float(r[2]) for r in rows]
    lo, hi = min(weights), max(weights)
    with open(path, "w") as f:
        f.write(header + "\n")
        for r, w in zip(rows, weights):
            f.write(f"{r[0]}\t{r[1]}\t{round(low + (high - low) * (w - lo) / (hi - lo))}\n")


def tiny_gene_list(network, directory):
    """Two genes of the network: -G then costs next to nothing beside -D."""
    with open(network) as f:
        f.readline()
        first = f.readline().split("\t")
    path = os.path.join(directory, "tiny_genes.tsv")
    with open(path, "w") as f:
        f.write(f"Gene\n{first[0]}\n{first[1].strip()}\n")
    return path


def plan(build, network):
    out = subprocess.run([os.path.join(build, "bench_kernel_plan"), network, str(BETA)], check=True,
                         capture_output=True, text=True).stdout
    values = dict(line.split(" ", 1) for line in out.splitlines())
    return {k: (v if k == "automatic" else float(v)) for k, v in values.items()}


def run_stamped(command, directory, method):
    """Runs the tool with the kernel path forced, stamped as end_to_end does it."""
    env = dict(os.environ, TAVENOR_KERNEL_METHOD=method)
    text, stamps, total, peak_kb, err = end_to_end.run_stamped(command, directory, env)
    warning = [line for line in err.splitlines() if line.startswith("Warning")]
    return text, stamps, total, peak_kb, warning


def kernel_step(binary, network, genes, method, scratch):
    """Seconds of the -D step alone, the process's peak memory in KiB, and stray warnings."""
    job = os.path.join(scratch, "run")
    text, stamps, total, peak_kb, warning = run_stamped(
        [binary, "-D", "-G", "-j", job, "--network", network, "--gene_list", genes], scratch, method)
    seconds = end_to_end.step_times(text, stamps, total)["-D"]
    for name in os.listdir(scratch):
        if name.startswith("run_"):
            os.remove(os.path.join(scratch, name))
    return seconds, peak_kb, warning


NUMPY_KERNEL = r"""
import sys, time
import numpy as np
import pandas as pd
path, beta = sys.argv[1], float(sys.argv[2])
frame = pd.read_csv(path, sep="\t", header=0, dtype=str)
frame.columns = ["a", "b"] + list(frame.columns[2:])
w = np.abs(frame.iloc[:, 2].astype(float).to_numpy()) if frame.shape[1] > 2 else np.ones(len(frame))
frame = frame.assign(w=w)[frame.a != frame.b]
key = np.where(frame.a < frame.b, frame.a + "\t" + frame.b, frame.b + "\t" + frame.a)
frame = frame.assign(key=key).drop_duplicates("key", keep="first")
names = sorted(set(frame.a) | set(frame.b), key=lambda s: s.encode())
index = {name: i for i, name in enumerate(names)}
n = len(names)
a = np.zeros((n, n))
rows, cols = frame.a.map(index).to_numpy(), frame.b.map(index).to_numpy()
a[rows, cols] = frame.w.to_numpy()
a[cols, rows] = frame.w.to_numpy()
h = a - np.diag(a.sum(axis=0))
del a
start = time.perf_counter()
values, vectors = np.linalg.eigh(h)
kernel = (vectors * np.exp(beta * values)) @ vectors.T
print(time.perf_counter() - start, n)
"""


def numpy_kernel(network):
    """numpy's kernel seconds and its process's peak memory in KiB."""
    done = subprocess.run(["/usr/bin/time", "-v", "/usr/bin/python3", "-c", NUMPY_KERNEL, network, str(BETA)],
                          check=True, capture_output=True, text=True)
    seconds = float(done.stdout.split()[0])
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return seconds, peak_kb


def load():
    return os.getloadavg()[0]


def bench_network(args, label, network, genes, scratch, quoted_numpy=None):
    p = plan(args.build, network)
    n = int(p["genes"])
    matrix_kb = 8 * n * n / 1024
    measured = {}
    methods = ["expansion", "auto"] + (["dense"] if n <= args.dense_up_to else [])
    for method in methods:
        measured[method] = kernel_step(args.binary, network, genes, method, scratch)
    numpy_seconds, numpy_kb, numpy_note = None, None, ""
    if n <= args.numpy_up_to:
        numpy_seconds, numpy_kb = numpy_kernel(network)
    elif quoted_numpy:
        numpy_seconds, numpy_note = quoted_numpy, " (numpy not run: earlier measurement)"
    mean_degree = p["entries"] / n
    # The expansion wins when terms x entries x n x 9e-11 < n^3 x 1e-10, i.e. n above
    # (9e-11 / 1e-10) x terms x mean degree, for the same degree and h.
    switch = 0.9 * p["terms"] * mean_degree
    print(f"\n{label}: n = {n}, adjacency entries {int(p['entries'])} (mean degree {mean_degree:.1f}), "
          f"h = {p['h']:.4g}, {int(p['terms'])} terms; load {load():.1f}")
    print(f"  estimates: expansion {p['expansion_estimate_s']:.3g} s, dense {p['dense_estimate_s']:.3g} s "
          f"-> automatic takes {p['automatic']}; at this degree and h it switches at about {switch:.0f} genes")
    for method, (seconds, peak_kb, warning) in measured.items():
        ratio = f", {seconds / numpy_seconds:.3f} x numpy" if numpy_seconds else ""
        print(f"  -D {method:<9} {seconds:9.2f} s{ratio}; peak {peak_kb / 2**20:.2f} GiB = "
              f"{peak_kb / matrix_kb:.2f} x 8n^2{'; ' + warning[0] if warning else ''}")
    if numpy_seconds:
        peak = f"; peak {numpy_kb / 2**20:.2f} GiB = {numpy_kb / matrix_kb:.2f} x 8n^2" if numpy_kb else ""
        print(f"  numpy     {numpy_seconds:9.2f} s{numpy_note}{peak}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--sizes", type=int, nargs="*", default=[2000, 5000, 10000])
    parser.add_argument("--dense-up-to", type=int, default=5000, help="force the dense path up to this n")
    parser.add_argument("--numpy-up-to", type=int, default=10000, help="run numpy up to this n")
    parser.add_argument("--expansion-only", type=int, nargs="*", default=[20000],
                        help="sizes run with the expansion and auto only")
    parser.add_argument("--numpy-seconds", nargs="*", default=["20000=1002"],
                        help="numpy kernel seconds measured earlier, SIZE=SECONDS, for sizes numpy does not run")
    parser.add_argument("--scores", type=str, nargs="*", default=["2000x20", "5000x5"],
                        help="networks with scores 150..999 as weights, GENESxEDGES_PER_GENE")
    parser.add_argument("--real", default=os.path.join(HERE, "..", "..", "shared", "data", "real"))
    parser.add_argument("--whole-run", type=int, default=0, help="genes of a whole -D -G -P 4 -C -s 50 run")
    parser.add_argument("--big", type=int, default=0, help="genes of a -D -G run (expansion) at the end")
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.binary = os.path.join(args.build, "tavenor")
    quoted = dict((int(k), float(v)) for k, v in (item.split("=") for item in args.numpy_seconds))
    print(f"cores: {os.cpu_count()}, beta {BETA}, load at start {load():.1f}")
    work = args.work or tempfile.mkdtemp(prefix="kernel_paths_")
    os.makedirs(work, exist_ok=True)
    try:
        if os.path.isdir(args.real):
            for name in sorted(os.listdir(args.real)):
                folder = os.path.join(args.real, name)
                network, genes = os.path.join(folder, "network.tsv"), os.path.join(folder, "genes.tsv")
                if os.path.exists(network) and os.path.exists(genes):
                    bench_network(args, f"real {name}", network, genes, work)
        for n in args.sizes + args.expansion_only:
            for two_column in (False, True):
                network, _ = generate(work, n, 5 * n, n, two_column, "_unweighted" if two_column else "")
                saved = args.dense_up_to
                if n in args.expansion_only:
                    args.dense_up_to = 0
                label = f"PPI-like {'unweighted' if two_column else 'weighted'}"
                bench_network(args, label, network, tiny_gene_list(network, work), work, quoted.get(n))
                args.dense_up_to = saved
                os.remove(network)
        for spec in args.scores:
            n, per_gene = (int(x) for x in spec.split("x"))
            network, _ = generate(work, n, per_gene * n, n, tag="_scores")
            rescale_to_scores(network)
            bench_network(args, f"scores 150-999, E = {per_gene}n", network, tiny_gene_list(network, work), work)
            os.remove(network)
        if args.whole_run:
            n = args.whole_run
            network, genes = generate(work, n, 5 * n, n)
            os.environ["TAVENOR_KERNEL_METHOD"] = "auto"
            text, stamps, total, peak_kb = end_to_end.run_tool(args.binary, network, genes, work)
            steps = end_to_end.step_times(text, stamps, total)
            genes_in_network = int(re.search(r"There are (\d+) genes in the network", text).group(1))
            print(f"\nwhole run -D -G -P 4 -C -s 50 (auto) at n = {genes_in_network}; load {load():.1f}")
            for name, seconds in steps.items():
                print(f"  {name:<12} {seconds:8.2f} s")
            numpy_seconds = quoted.get(n)
            ratio = f", {total / numpy_seconds:.3f} x numpy's kernel ({numpy_seconds:.0f} s, earlier)" \
                if numpy_seconds else ""
            print(f"  whole run    {total:8.2f} s{ratio}; peak {peak_kb / 2**20:.2f} GiB = "
                  f"{peak_kb / (8 * genes_in_network**2 / 1024):.2f} x 8n^2")
            for name in os.listdir(work):
                if name.startswith("bench_") or name.startswith(f"network_{n}") or name.startswith(f"genes_{n}"):
                    os.remove(os.path.join(work, name))
        if args.big:
            n = args.big
            network, genes = generate(work, n, 5 * n, n)
            print(f"\n-D -G at n = {n} (auto), disk: {shutil.disk_usage(work).free / 2**30:.0f} GiB free; "
                  f"load {load():.1f}")
            job = os.path.join(work, "big")
            text, stamps, total, peak_kb, warning = run_stamped(
                [args.binary, "-D", "-G", "-j", job, "--network", network, "--gene_list", genes], work, "auto")
            steps = end_to_end.step_times(text, stamps, total)
            genes_in_network = int(re.search(r"There are (\d+) genes in the network", text).group(1))
            kernel_file = f"{job}_diffusion_kernel_{BETA}.txt"
            size = os.path.getsize(kernel_file) if os.path.exists(kernel_file) else 0
            for name, seconds in steps.items():
                print(f"  {name:<12} {seconds:8.2f} s")
            print(f"  whole run    {total:8.2f} s at n = {genes_in_network}; kernel file {size / 1e9:.1f} GB; peak "
                  f"{peak_kb / 2**20:.2f} GiB = {peak_kb / (8 * genes_in_network**2 / 1024):.2f} x 8n^2"
                  f"{'; ' + warning[0] if warning else ''}")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
