#!/usr/bin/python3
"""Whole-run benchmark: `tavenor -D -G -P 4 -C` on PPI-like synthetic networks, against the
same diffusion kernel computed by numpy (eigh, then V*diag(e) @ V.T) on the same Laplacian.

Prints, per size, the wall time of each step of the tool (from the moment each console message
appears), the run's peak memory, the numpy kernel time, and the ratio of the whole tool run to
the numpy kernel alone. Usage:

    bench/end_to_end.py [--binary build/tavenor] [--sizes 2000 5000] [--repeat 2] [--keep DIR]
                        [--baseline OTHER_BUILD/tavenor] [--no-numpy]

With --baseline, another build of the tool (the code before a change) runs the same command
on the same inputs, alternately with this one, and the ratio of the whole runs is printed;
--no-numpy leaves out the numpy kernel.

Sizes of 10000 and 20000 work too (numpy then needs 3 and 10 GiB beside the tool's run).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def genes_in(network):
    """The genes of a network file: names of pairs of two distinct genes, after its header."""
    names = set()
    with open(network) as f:
        next(f)
        for line in f:
            fields = [x for x in line.rstrip("\r\n").split("\t") if x]
            if len(fields) >= 2 and fields[0] != fields[1]:
                names.update(fields[:2])
    return len(names)


def generate(n, directory, seed):
    network = os.path.join(directory, f"network_{n}.tsv")
    genes = os.path.join(directory, f"genes_{n}.tsv")
    subprocess.run([sys.executable, os.path.join(HERE, "generate_inputs.py"), "--genes", str(n),
                    "--edges", str(5 * n), "--seed", str(seed), "--network", network,
                    "--gene-list", genes], check=True)
    return network, genes


def run_stamped(command, directory, env=None):
    """Runs a command unbuffered under /usr/bin/time -v and stamps every console message as it
    arrives. Returns the console text, the stamps (seconds, bytes so far), the wall time, the
    peak resident set in KiB and the standard error."""
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-v", "stdbuf", "-o0"] + command, cwd=directory,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stamps, text = [], b""
    while True:
        chunk = process.stdout.read1(4096) if hasattr(process.stdout, "read1") else process.stdout.read(1)
        if not chunk:
            break
        text += chunk
        stamps.append((time.perf_counter() - start, len(text)))
    err = process.stderr.read().decode(errors="replace")
    process.wait()
    total = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"tavenor failed ({process.returncode}):\n{text.decode(errors='replace')}\n{err}")
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    return text.decode(errors="replace"), stamps, total, peak_kb, err


def run_tool(binary, network, genes, directory):
    """The whole -D -G -P 4 -C run, stamped."""
    command = [binary, "-D", "-G", "-P", "4", "-C", "-s", "50", "-j", "bench", "--network", network,
               "--gene_list", genes]
    text, stamps, total, peak_kb, _ = run_stamped(command, directory)
    return text, stamps, total, peak_kb


def step_times(text, stamps, total):
    """Time from each step's start message to its "done!"."""
    def when(offset):
        for t, end in stamps:
            if end >= offset:
                return t
        return total

    steps = {"-G": "gene importance (-G step)", "-D": "diffusion kernel of the gene network (-D step)",
             "-P": "different neighborhoods (-P step)"}
    result = {"read inputs": when(text.find("Start to"))}
    for name, marker in steps.items():
        begin = text.find(marker)
        if begin < 0:
            continue
        done = text.find("done!", begin)
        result[name] = when(done + 5) - when(begin)
        if name == "-D":  # the kernel file is written between -D's "done!" and the next step
            following = text.find("Start to", done)
            result["write kernel"] = when(following + 1) - when(done + 5) if following >= 0 else 0.0
    modules = text.find("gene modules in total")
    if modules >= 0:
        # From the last step's "done!" (-P's, or -D's without -P; the matrix path writes its
        # kernel file after that "done!", so there -C includes the writing).
        result["-C"] = total - when(text.rfind("done!", 0, modules) + 5)
    return result


def numpy_kernel_seconds(network_path, beta=0.01):
    import numpy as np
    import pandas as pd

    frame = pd.read_csv(network_path, sep="\t", header=0, names=["a", "b", "w"], dtype={"a": str, "b": str})
    frame = frame[frame.a != frame.b]
    key = np.where(frame.a < frame.b, frame.a + "\t" + frame.b, frame.b + "\t" + frame.a)
    frame = frame.assign(key=key).drop_duplicates("key", keep="first")
    names = sorted(set(frame.a) | set(frame.b), key=lambda s: s.encode())
    index = {name: i for i, name in enumerate(names)}
    n = len(names)
    a = np.zeros((n, n))
    rows = frame.a.map(index).to_numpy()
    cols = frame.b.map(index).to_numpy()
    weights = np.abs(frame.w.to_numpy(dtype=float))
    a[rows, cols] = weights
    a[cols, rows] = weights
    h = a - np.diag(a.sum(axis=0))
    start = time.perf_counter()
    values, vectors = np.linalg.eigh(h)
    kernel = (vectors * np.exp(beta * values)) @ vectors.T
    seconds = time.perf_counter() - start
    del kernel
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--sizes", type=int, nargs="+", default=[2000, 5000])
    parser.add_argument("--keep", help="keep inputs and outputs in this folder")
    parser.add_argument("--baseline", help="another build of tavenor to compare with, run alternately")
    parser.add_argument("--no-numpy", action="store_true", help="leave out the numpy kernel")
    parser.add_argument("--repeat", type=int, default=2,
                        help="runs of each side, taken alternately; the fastest of each counts")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    print(f"cores: {os.cpu_count()}")
    for n in args.sizes:
        with tempfile.TemporaryDirectory() as scratch:
            directory = args.keep or scratch
            os.makedirs(directory, exist_ok=True)
            network, genes = generate(n, directory, seed=n)
            runs, numpy_runs, baseline_runs = [], [], []
            for _ in range(max(1, args.repeat)):  # alternate, so a busy spell hits both sides
                if args.baseline:
                    baseline_runs.append(run_tool(os.path.abspath(args.baseline), network, genes, directory))
                runs.append(run_tool(binary, network, genes, directory))
                if not args.no_numpy:
                    numpy_runs.append(numpy_kernel_seconds(network))
            text, stamps, total, peak_kb = min(runs, key=lambda run: run[2])
            steps = step_times(text, stamps, total)
            # Genes that draw no edge are not in the network: size the matrices by the real count.
            genes_in_network = int(re.search(r"There are (\d+) genes in the network", text).group(1))
            matrix_gib = 8 * genes_in_network**2 / 2**30
            print(f"\nn = {n} ({genes_in_network} genes in the network)")
            for name, seconds in steps.items():
                print(f"  {name:<12} {seconds:8.2f} s")
            print(f"  whole run    {total:8.2f} s, peak memory {peak_kb / 2**20:.2f} GiB "
                  f"({peak_kb / 2**20 / matrix_gib:.2f} x 8n^2 for those genes)")
            if numpy_runs:
                numpy_seconds = min(numpy_runs)
                print(f"  numpy kernel {numpy_seconds:8.2f} s")
                print(f"  ratio whole tool run / numpy kernel: {total / numpy_seconds:.2f}")
            if baseline_runs:
                b_text, b_stamps, b_total, b_peak_kb = min(baseline_runs, key=lambda run: run[2])
                print(f"  baseline ({args.baseline}):")
                for name, seconds in step_times(b_text, b_stamps, b_total).items():
                    print(f"    {name:<12} {seconds:8.2f} s")
                print(f"    whole run  {b_total:8.2f} s, peak memory {b_peak_kb / 2**20:.2f} GiB")
                print(f"  whole runs, each side: {', '.join(f'{run[2]:.2f}' for run in runs)} s against "
                      f"{', '.join(f'{run[2]:.2f}' for run in baseline_runs)} s")
                print(f"  ratio whole run / baseline (fastest of each): {total / b_total:.3f}")


if __name__ == "__main__":
    main()
