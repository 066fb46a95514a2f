#!/usr/bin/python3
"""The kernel file's formats side by side: six-digit text, NumPy .npy, and no file at all.

On a PPI-like synthetic network (generate_inputs.py, E = 5n) of --genes genes, each round runs,
alternately:

  text     tavenor -D -G -P 4 -C -s 50                             (the default text kernel)
  npy      tavenor -D -G -P 4 -C -s 50 --kernel_file_format npy
  none     tavenor -D -G -P 4 -C -s 50 --no_kernel_file
  later text  tavenor -P 4 -C -s 50 --diffusion_kernel JOB.txt --gene_importance ...
  later npy   tavenor -P 4 -C -s 50 --diffusion_kernel JOB.npy --gene_importance ...

(the later runs given the kernel file and the importance file the text and npy runs wrote).
It prints each run's wall time and the time of its steps, checks that every output file but
the kernel's own is byte-identical between text, npy and none (and between the two later
runs), and prints the ratios of the medians over --repeat rounds:

  npy / text        target at most 0.6
  none / text       target at most 0.5
  later npy / later text   target at most 0.25

With --baseline BINARY each run is also made by that binary, right after this tree's (or right
before, turn about), with the same outputs expected, and the ratios of the medians this tree /
baseline are printed for each run.

The kernel files (about 12 n^2 and 8 n^2 bytes) go into --work; the free disk is checked
first and each round's files are deleted once measured. Usage:

    bench/kernel_files.py [--binary build/tavenor] [--baseline BINARY] [--genes 20000] [--repeat 1]
        [--work DIR]
"""
import argparse
import glob
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, genes_in, run_stamped, step_times  # noqa: E402
from kernel_stream import same_file  # noqa: E402

STEPS = "-D -G -P 4 -C -s 50"
LATER = "-P 4 -C -s 50"


def load():
    return open("/proc/loadavg").read().split()[0]


def run(binary, options, job, network, genes, work):
    command = [binary] + options + ["-j", job, "--network", network, "--gene_list", genes]
    before = load()
    text, stamps, total, peak_kb, err = run_stamped(command, work, dict(os.environ))
    if "There are" not in text:
        sys.exit(f"{job} failed: {err}")
    return {"total": total, "steps": step_times(text, stamps, total), "peak": peak_kb * 1024.0,
            "load": before + " / " + load()}


def outputs(work, job):
    return {os.path.basename(p)[len(job):]: p for p in glob.glob(os.path.join(work, job + "_*"))
            if "_diffusion_kernel_" not in os.path.basename(p)}


def same_outputs(work, a, b):
    fa, fb = outputs(work, a), outputs(work, b)
    return sorted(fa) == sorted(fb) and all(same_file(fa[k], fb[k]) for k in fa)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--baseline", help="another build to run each whole run with too")
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    work = args.work or tempfile.mkdtemp(prefix="tavenor_kernel_files_")
    os.makedirs(work, exist_ok=True)
    network, genes = generate(args.genes, work, args.genes)
    n = genes_in(network)
    need = 21.0 * n * n
    free = shutil.disk_usage(work).free
    if free < need * 1.1:
        sys.exit(f"{need / 1e9:.1f} GB of kernel files needed, {free / 1e9:.1f} GB free")
    print(f"{n} genes, whole runs `{STEPS}`, later runs `{LATER}` given the kernel and importance files")
    print("| round | run | -D | -P | -C | whole run | peak memory | load before / after |")
    print("|---|---|---|---|---|---|---|---|", flush=True)
    times = {name: [] for name in ("text", "npy", "none", "later text", "later npy")}
    identical = True
    base_times = {name: [] for name in times}

    def measure(r, name, options, job, first_column):
        """Runs job with this tree and, with --baseline, that build too (turn about), prints each
        run's line, and checks and deletes the baseline's files."""
        nonlocal identical
        builds = [("", binary)]
        if baseline:
            builds = [("", binary), ("baseline ", baseline)]
            if r % 2:
                builds.reverse()
        base_job = job.replace(f"r{r}_", f"r{r}_base_", 1)
        for label, build in builds:
            result = run(build, options, base_job if label else job, network, genes, work)
            (base_times if label else times)[name].append(result["total"])
            s = result["steps"]
            d = f"{s.get('-D', 0):.1f} s" if first_column else ""
            print(f"| {r + 1} | {label}{name} | {d} | {s.get('-P', 0):.1f} s | {s.get('-C', 0):.1f} s |"
                  f" {result['total']:.1f} s | {result['peak'] / 1024.0 ** 3:.2f} GiB | {result['load']} |", flush=True)
        if baseline:
            identical = identical and same_outputs(work, job, base_job)
            for path in glob.glob(os.path.join(work, base_job + "_*")):
                os.remove(path)
    for r in range(args.repeat):
        jobs = {}
        # Alternate the order from round to round, so that neither format always runs first.
        order = [("text", []), ("npy", ["--kernel_file_format", "npy"]), ("none", ["--no_kernel_file"])]
        if r % 2:
            order.reverse()
        for name, options in order:
            job = f"r{r}_{name}"
            jobs[name] = job
            measure(r, name, STEPS.split() + options, job, True)
        identical &= same_outputs(work, jobs["text"], jobs["npy"]) and same_outputs(work, jobs["text"], jobs["none"])
        importance = glob.glob(os.path.join(work, jobs["text"] + "_gene_importance_*.txt"))[0]
        kernels = {"later text": glob.glob(os.path.join(work, jobs["text"] + "_diffusion_kernel_*.txt"))[0],
                   "later npy": glob.glob(os.path.join(work, jobs["npy"] + "_diffusion_kernel_*.npy"))[0]}
        later = list(kernels.items())
        if r % 2:
            later.reverse()
        for name, kernel in later:
            job = f"r{r}_{name.replace(' ', '_')}"
            jobs[name] = job
            options = LATER.split() + ["--diffusion_kernel", kernel, "--gene_importance", importance]
            measure(r, name, options, job, False)
        identical &= same_outputs(work, jobs["later text"], jobs["later npy"])
        for path in glob.glob(os.path.join(work, f"r{r}_*")):
            os.remove(path)
    median = {name: statistics.median(values) for name, values in times.items()}
    print()
    print(f"medians over {args.repeat} round(s): " + ", ".join(f"{k} {v:.1f} s" for k, v in median.items()))
    print(f"npy / text: {median['npy'] / median['text']:.2f} (target at most 0.6)")
    print(f"none / text: {median['none'] / median['text']:.2f} (target at most 0.5)")
    print(f"later npy / later text: {median['later npy'] / median['later text']:.2f} (target at most 0.25)")
    if baseline:
        base = {name: statistics.median(values) for name, values in base_times.items()}
        print("this tree / baseline: " + ", ".join(f"{k} {median[k] / base[k]:.2f} ({median[k]:.1f} s against"
                                                   f" {base[k]:.1f} s)" for k in base))
    print("every output but the kernel's own byte-identical: " + ("yes" if identical else "NO"))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
