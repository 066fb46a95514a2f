#!/usr/bin/python3
"""The Python package against the program: diffusion_kernel + importance + cluster (and the
three module files) from Python, side by side with the same steps of `tavenor -D -G -C`.

Both run on the same generated PPI-like network, one after the other, each under
/usr/bin/time -v. The program's steps are timed from its console messages (-G and -D) and from
the files it writes (the clustering: from the end of the kernel file, which -D must write, to
the last module file), so its kernel file is not counted against it. Prints the seconds of each
step, the ratio of the Python steps to the program's (good: at most 1.1), and the Python run's
peak resident memory against 8 n^2 + 256 MiB (good: at most 1.1 times that: the kernel is handed
to numpy, not copied). Usage:

    bench/python_api.py [--binary build/tavenor] [--python-path build/python] [--genes 20000] [--scan]

With --scan both run the steps of a -P analysis: the program -D -G -P 1 -C, Python the kernel
rounded as its file reads back (diffusion_kernel(rounded=True)), the scan, the clustering and
write_all(kernel=...), which writes the kernel file once; the kernel is held once.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, run_stamped  # noqa: E402

PYTHON_STEPS = r"""
import json, sys, time
import tavenor
network_path, genes_path, folder, mode = sys.argv[1:5]
stamps = {}
start = time.perf_counter()
network = tavenor.read_network(network_path)
weights = tavenor.read_gene_list(genes_path)
stamps["read"] = time.perf_counter() - start
start = time.perf_counter()
scores = tavenor.importance(network, weights, restart=0.5)
stamps["importance"] = time.perf_counter() - start
start = time.perf_counter()
kernel = tavenor.diffusion_kernel(network, beta=0.01, rounded=mode == "scan")
stamps["kernel"] = time.perf_counter() - start
start = time.perf_counter()
modules = tavenor.cluster(network, kernel, scores, weights, size=30)
if mode == "scan":
    found = tavenor.scan(network, kernel, scores, weights, level=1)
    modules.write_all("python", folder, kernel=kernel, importance=scores, scan=found)
else:
    modules.write("python", folder)
stamps["cluster"] = time.perf_counter() - start
stamps["genes"] = len(network.genes)
print(json.dumps(stamps))
"""


def stamp_after(text, stamps, marker):
    """Seconds at which the console text up to the end of `marker` had arrived."""
    end = text.index(marker) + len(marker)
    return next(seconds for seconds, size in stamps if size >= end)


def program_steps(binary, network, genes, folder, scan=False):
    started = time.time()
    text, stamps, total, peak_kb, _ = run_stamped(
        [binary, "-D", "-G"] + (["-P", "1"] if scan else []) + ["-C", "-s", "30", "-j", "bench", "--network", network,
                                                               "--gene_list", genes], folder)
    g_start = stamp_after(text, stamps, "(-G step)....")
    g_done = stamp_after(text, stamps, "(-G step)....done!")
    d_start = stamp_after(text, stamps, "(-D step)....")
    d_done = stamp_after(text, stamps, "(-D step)....done!")
    kernel_file = os.path.getmtime(os.path.join(folder, "bench_diffusion_kernel_0.01.txt"))
    last = max(os.path.getmtime(os.path.join(folder, f"bench_{k}_30_0.1.txt")) for k in ("modules", "clusters", "genes"))
    steps = {"importance": g_done - g_start, "kernel": d_done - d_start, "cluster": last - kernel_file}
    return steps, total, peak_kb, started


def python_steps(python_path, network, genes, folder, scan=False):
    env = dict(os.environ, PYTHONPATH=python_path)
    command = ["/usr/bin/time", "-v", "/usr/bin/python3", "-c", PYTHON_STEPS, network, genes, folder,
               "scan" if scan else "plain"]
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the Python steps failed:\n{done.stdout}\n{done.stderr}")
    import json
    steps = json.loads(done.stdout.strip().splitlines()[-1])
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return steps, peak_kb


def face_against_program(face, prefix, folder_prefix, genes_wanted, seed, binary, face_steps, scan=False):
    """Runs the program's steps and a face's (face_steps(network, genes, folder) -> (times, peak
    KiB), writing PREFIX_*_30_0.1.txt) on one generated network, checks that their module files
    are identical and prints the two side by side."""
    with tempfile.TemporaryDirectory(prefix=folder_prefix) as folder:
        network, genes = generate(genes_wanted, folder, seed)
        print(f"load before: {os.getloadavg()[0]:.2f}", flush=True)
        tool, tool_total, tool_peak_kb, _ = program_steps(binary, network, genes, folder, scan)
        faced, faced_peak_kb = face_steps(network, genes, folder)
        print(f"load after: {os.getloadavg()[0]:.2f}")
        compared = [f"{kind}_30_0.1.txt" for kind in ("modules", "clusters", "genes")]
        if scan:
            compared += ["neighborhood.txt", "diffusion_kernel_0.01.txt"]
        for kind in compared:
            with open(os.path.join(folder, f"bench_{kind}"), "rb") as a, \
                    open(os.path.join(folder, f"{prefix}_{kind}"), "rb") as b:
                if a.read() != b.read():
                    sys.exit(f"the {kind} files differ")

    n = faced["genes"]
    print(f"genes: {n}; {'module, scan and kernel' if scan else 'module'} files identical")
    print(f"{'step':<12}{'program s':>12}{face + ' s':>12}{'ratio':>8}")
    for step in ("importance", "kernel", "cluster"):
        ratio = f"{faced[step] / tool[step]:>8.3f}" if tool[step] > 0 else f"{'-':>8}"  # too fast to stamp
        print(f"{step:<12}{tool[step]:>12.2f}{faced[step]:>12.2f}{ratio}")
    tool_sum = sum(tool[s] for s in ("importance", "kernel", "cluster"))
    faced_sum = sum(faced[s] for s in ("importance", "kernel", "cluster"))
    print(f"{'together':<12}{tool_sum:>12.2f}{faced_sum:>12.2f}{faced_sum / tool_sum:>8.3f}   (good: <= 1.1)")
    print(f"{face} reading the two files: {faced['read']:.2f} s; the whole program run: {tool_total:.1f} s")
    allowance_kb = (8 * n * n + 256 * 2**20) / 1024
    print(f"peak memory: {face} {faced_peak_kb} KiB = {faced_peak_kb / allowance_kb:.3f} x (8n^2 + 256 MiB) "
          f"(good: <= 1.1); program {tool_peak_kb} KiB = {tool_peak_kb * 1024 / (8 * n * n):.3f} x 8n^2")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--python-path", default=os.path.join(HERE, "..", "build", "python"))
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20000)
    parser.add_argument("--scan", action="store_true", help="the steps of a -P analysis (see above)")
    args = parser.parse_args()
    binary, python_path = os.path.abspath(args.binary), os.path.abspath(args.python_path)

    face_against_program("Python", "python", "tavenor-python-bench-", args.genes, args.seed, binary,
                         lambda network, genes, folder: python_steps(python_path, network, genes, folder, args.scan),
                         args.scan)


if __name__ == "__main__":
    main()
