#!/usr/bin/python3
"""tavenor-mpi's ranks against threads, on the whole run
`-D -G -P 4 -C -s 50 --permutations 1000` over a PPI-like synthetic network
(generate_inputs.py, E = 5n, as bench/kernel_stream.py makes them).

Four runs side by side, in one script, on the same inputs:
  np1      mpirun -np 1 tavenor-mpi, OMP_NUM_THREADS=1 (tavenor-mpi always streams the kernel)
  np2      mpirun -np 2 tavenor-mpi, OMP_NUM_THREADS=1 per rank
  threads2 tavenor (one process), OMP_NUM_THREADS=2, the path it picks (the matrix when it fits)
  threads2 streamed   the same with TAVENOR_KERNEL_MEMORY=stream, tavenor-mpi's path
It prints the wall time and the time of each step of each, the ratios np2 / np1,
np2 / threads2 and np2 / threads2 streamed, the peak resident set of the largest single process (/usr/bin/time -v on the
launcher reports its largest descendant: a rank), and whether every output file of the MPI
runs is byte-identical to the one-process run's.

Then, from the rates measured in the np1 run, a projection on paper of the time and memory
per rank at 100,000 and 200,000 genes on 8, 32 and 128 ranks, with the kernel file's size and
write rate as the likely limit (the write rate is measured here on the work folder, and
--cluster-write-gbs gives the aggregate rate of a cluster's parallel file system).

With --repeat K each configuration runs K times, in turn, and the ratios come from the
medians of each step and of the whole run.

Usage (the launcher flags are this machine's: CI runs as root on 2 cores):
    bench/mpi_ranks.py [--genes 20000] [--permutations 1000] [--size 50] [--level 4] [--work DIR] [--repeat K]
        [--without-matrix] [--kernel-file text|npy|none]
        [--binary build/tavenor] [--mpi-binary build/tavenor-mpi]
        [--mpirun "mpirun --oversubscribe --allow-run-as-root"] [--cluster-write-gbs 2]
"""
import argparse
import filecmp
import glob
import os
import shlex
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, genes_in, run_stamped, step_times  # noqa: E402

GIB = 1024.0 ** 3


def load():
    return open("/proc/loadavg").read().split()[0]


def permutation_seconds(text, stamps, total):
    """From the module count to the significance message: the permutations (and their lists)."""
    def when(offset):
        for t, end in stamps:
            if end >= offset:
                return t
        return total
    start = text.find("gene modules in total")
    end = text.find("Module significance from")
    return when(end + 1) - when(start) if start >= 0 and end >= 0 else 0.0


def run(name, command, threads, directory, memory=None):
    os.makedirs(directory, exist_ok=True)
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    env.pop("TAVENOR_KERNEL_MEMORY", None)
    if memory:
        env["TAVENOR_KERNEL_MEMORY"] = memory
    before = load()
    text, stamps, total, peak_kb, _ = run_stamped(command, directory, env)
    steps = step_times(text, stamps, total)
    steps["permutations"] = permutation_seconds(text, stamps, total)
    return {"name": name, "total": total, "peak": peak_kb * 1024.0, "steps": steps, "text": text,
            "load": before + " / " + load(), "dir": directory}


def same_outputs(a, b):
    names_a = sorted(os.listdir(a))
    names_b = sorted(os.listdir(b))
    if names_a != names_b:
        return False, ["file sets differ"]
    differ = [x for x in names_a if not filecmp.cmp(os.path.join(a, x), os.path.join(b, x), shallow=False)]
    return not differ, differ


def write_rate(directory, megabytes=512):
    """Bytes per second of one sequential write of megabytes, synced, on the work folder."""
    path = os.path.join(directory, "write_rate.tmp")
    block = b"0.000123457\t" * (1 << 16)
    start = time.perf_counter()
    with open(path, "wb") as f:
        written = 0
        while written < megabytes << 20:
            f.write(block)
            written += len(block)
        f.flush()
        os.fsync(f.fileno())
    seconds = time.perf_counter() - start
    os.remove(path)
    return written / seconds


def describe(r):
    s = r["steps"]
    return (f"| {r['name']} | {s.get('-G', 0):.1f} s | {s.get('-D', 0):.1f} s | {s.get('-P', 0):.1f} s"
            f" | {s.get('-C', 0):.1f} s | {s['permutations']:.1f} s | {r['total']:.1f} s"
            f" | {r['peak'] / GIB:.2f} GiB | {r['load']} |")


def median_run(name, runs):
    """One row of medians over a configuration's repeated runs (each step's median on its own);
    the files and console of the last run."""
    steps = {key: statistics.median(r["steps"].get(key, 0.0) for r in runs) for key in runs[-1]["steps"]}
    return {"name": name, "total": statistics.median(r["total"] for r in runs), "peak": max(r["peak"] for r in runs),
            "steps": steps, "text": runs[-1]["text"], "dir": runs[-1]["dir"],
            "load": runs[0]["load"].split(" / ")[0] + " / " + runs[-1]["load"].split(" / ")[-1]}


def split(one, two):
    """A step's time with one rank and with two as serial + shared / ranks: the part rank 0 does
    alone and the part the ranks share."""
    serial = min(max(0.0, 2.0 * two - one), one)
    return serial, one - serial


def projection(n, permutations, np1, np2, kernel_bytes, local_rate, cluster_rate):
    """Time and memory per rank at larger sizes, from the rates of the one- and two-rank runs."""
    s1, s2 = np1["steps"], np2["steps"]
    kernel_row = s1.get("-D", 0) / n                   # seconds per kernel row, one thread
    bytes_per_value = kernel_bytes / float(n * n)
    per_permutation = s1["permutations"] / max(permutations, 1)
    # -P: the ranks take the rows they kept from -D (or read their blocks of the kernel file
    # again) and build their blocks' candidate lists (shared); rank 0 joins the lists and sends them to every rank for the scan
    # (alone); both ~ n^2 (the lists, at a fixed neighborhood, ~ n^2 too). The scan's runs are
    # small.
    scan_serial, scan_shared = split(s1.get("-P", 0), s2.get("-P", 0))
    rest1 = np1["total"] - s1.get("-D", 0) - s1.get("-P", 0) - s1["permutations"]
    lines = ["| genes | ranks | kernel rows (shared) | kernel file, its size and its writing at %.1f GB/s"
             " | second look, shared | second look, rank 0 | permutations (shared) | the rest (rank 0)"
             " | whole run | memory of the largest rank |" % (cluster_rate / 1e9),
             "|" + "---|" * 10]
    for big in (100000, 200000):
        scale = big / float(n)
        file_bytes = bytes_per_value * big * big
        write = file_bytes / cluster_rate
        look_rank0 = scan_serial * scale * scale
        for ranks in (8, 32, 128):
            # a row costs in proportion to the edges, ~ n: all rows ~ n^2
            kernel = kernel_row * big * scale / ranks
            look_shared = scan_shared * scale * scale / ranks
            perms = per_permutation * scale * permutations / ranks
            rest = rest1 * scale
            # the kernel cannot be written faster than the file system takes it
            total = max(kernel, write) + look_shared + look_rank0 + perms + rest
            memory = np2["peak"] * scale
            lines.append(f"| {big} | {ranks} | {kernel / 3600:.2f} h | {file_bytes / 1e12:.2f} TB, {write / 3600:.2f} h"
                         f" | {look_shared / 3600:.2f} h | {look_rank0 / 3600:.2f} h | {perms / 3600:.3f} h"
                         f" | {rest / 3600:.3f} h | {total / 3600:.2f} h | {memory / GIB:.1f} GiB |")
    notes = (f"Rates measured at n = {n} with one thread per rank: {kernel_row * 1e3:.3f} ms per kernel row,"
             f" {per_permutation * 1e3:.1f} ms per permutation, -P {scan_shared:.1f} s shared and"
             f" {scan_serial:.1f} s on rank 0 alone (split from the one- and two-rank runs), {rest1:.1f} s for"
             f" the rest, {bytes_per_value:.2f} bytes per kernel value, local write {local_rate / 1e9:.2f} GB/s."
             " Scaled with: a kernel row ~ the edges (E = 5n), so all rows ~ n^2; both parts of the second"
             " look ~ n^2; a permutation and the rest ~ n; memory ~ n (the lists). The split of -P is only"
             " as good as the two runs it comes from: on a busy machine, repeat.")
    return "\n".join(lines), notes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--permutations", type=int, default=1000)
    parser.add_argument("--size", default="50", help="-s of the run (default 50)")
    parser.add_argument("--level", default="4", help="-P of the run (default 4)")
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--mpi-binary", default=os.path.join(HERE, "..", "build", "tavenor-mpi"))
    parser.add_argument("--mpirun", default="mpirun --oversubscribe --allow-run-as-root")
    parser.add_argument("--cluster-write-gbs", type=float, default=2.0,
                        help="aggregate write rate of a cluster's file system for the projection (GB/s)")
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    parser.add_argument("--without-matrix", action="store_true",
                        help="leave out the one-process run on the matrix path (with 3 GiB of kernel at 20,000"
                             " genes); the streamed one, tavenor-mpi's path, is the yardstick")
    parser.add_argument("--kernel-file", choices=("text", "npy", "none"), default="text",
                        help="the kernel file every run writes: text (the default), --kernel_file_format npy,"
                             " or none (--no_kernel_file)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each configuration, taken in turn; the ratios come from the medians (a"
                             " shared or virtual machine's speed drifts by a fifth from one minute to the next)")
    args = parser.parse_args()
    binary, mpi_binary = os.path.abspath(args.binary), os.path.abspath(args.mpi_binary)
    work = args.work or tempfile.mkdtemp(prefix="tavenor_mpi_")
    os.makedirs(work, exist_ok=True)

    network, genes = generate(args.genes, work, args.genes)
    n = genes_in(network)
    need = {"text": 13.0, "npy": 8.0, "none": 0.0}[args.kernel_file] * n * n * 4
    if shutil.disk_usage(work).free < need * 1.1:
        sys.exit(f"{need / 1e9:.0f} GB of kernel files needed, {shutil.disk_usage(work).free / 1e9:.0f} GB free")
    program = ["-D", "-G", "-P", args.level, "-C", "-s", args.size, "--permutations", str(args.permutations), "-j", "bench",
               "--network", network, "--gene_list", genes]
    program += {"text": [], "npy": ["--kernel_file_format", "npy"], "none": ["--no_kernel_file"]}[args.kernel_file]
    launcher = shlex.split(args.mpirun)
    print(f"n = {n} genes, {os.path.basename(network)}; whole run {' '.join(program[:9] + program[15:])};"
          f" uptime load {load()}")
    print("| run | -G | -D (kernel and its file) | -P | -C and after | permutations | whole run"
          " | peak (largest process) | load before / after |")
    print("|" + "---|" * 9, flush=True)
    runs = {}
    configurations = [("np1", launcher + ["-np", "1", mpi_binary] + program, 1, None),
                      ("np2", launcher + ["-np", "2", mpi_binary] + program, 1, None),
                      ("threads2", [binary] + program, 2, None),
                      ("threads2 streamed", [binary] + program, 2, "stream")]
    if args.without_matrix:
        configurations = [c for c in configurations if c[0] != "threads2"]
    samples = {name: [] for name, _, _, _ in configurations}
    for repetition in range(args.repeat):
        if repetition:
            # Only the last repetition's files are compared: the earlier ones make room.
            for name in samples:
                shutil.rmtree(samples[name][-1]["dir"])
        for name, command, threads, memory in configurations:
            label = name if args.repeat == 1 else f"{name} ({repetition + 1})"
            r = run(label, command, threads, os.path.join(work, name.replace(" ", "_")), memory)
            samples[name].append(r)
            print(describe(r), flush=True)
    for name in samples:
        runs[name] = samples[name][0] if args.repeat == 1 else median_run(name + " median", samples[name])
        if args.repeat > 1:
            print(describe(runs[name]), flush=True)
    np1, np2, t2s = runs["np1"], runs["np2"], runs["threads2 streamed"]
    # Without the matrix run the streamed one-process run is the reference for the files too.
    t2 = runs.get("threads2", t2s)
    same1, differ1 = same_outputs(t2["dir"], np1["dir"])
    same2, differ2 = same_outputs(t2["dir"], np2["dir"])
    same3, differ3 = same_outputs(t2["dir"], t2s["dir"])
    consoles = np1["text"] == t2["text"] and np2["text"] == t2["text"] and t2s["text"] == t2["text"]
    print(f"| np2 / np1 | {np2['steps'].get('-G', 0) / max(np1['steps'].get('-G', 0), 1e-9):.2f}"
          f" | {np2['steps'].get('-D', 0) / max(np1['steps'].get('-D', 0), 1e-9):.2f}"
          f" | {np2['steps'].get('-P', 0) / max(np1['steps'].get('-P', 0), 1e-9):.2f}"
          f" | {np2['steps'].get('-C', 0) / max(np1['steps'].get('-C', 0), 1e-9):.2f}"
          f" | {np2['steps']['permutations'] / max(np1['steps']['permutations'], 1e-9):.2f}"
          f" | {np2['total'] / np1['total']:.2f} | {np2['peak'] / np1['peak']:.2f} | |")
    if "threads2" in runs:
        print(f"| np2 / threads2 | | {np2['steps'].get('-D', 0) / max(t2['steps'].get('-D', 0), 1e-9):.2f}"
              f" | {np2['steps'].get('-P', 0) / max(t2['steps'].get('-P', 0), 1e-9):.2f}"
              f" | {np2['steps'].get('-C', 0) / max(t2['steps'].get('-C', 0), 1e-9):.2f}"
              f" | {np2['steps']['permutations'] / max(t2['steps']['permutations'], 1e-9):.2f}"
              f" | {np2['total'] / t2['total']:.2f} | {np2['peak'] / t2['peak']:.2f} | |")
    print(f"| np2 / threads2 streamed | | {np2['steps'].get('-D', 0) / max(t2s['steps'].get('-D', 0), 1e-9):.2f}"
          f" | {np2['steps'].get('-P', 0) / max(t2s['steps'].get('-P', 0), 1e-9):.2f}"
          f" | {np2['steps'].get('-C', 0) / max(t2s['steps'].get('-C', 0), 1e-9):.2f}"
          f" | {np2['steps']['permutations'] / max(t2s['steps']['permutations'], 1e-9):.2f}"
          f" | {np2['total'] / t2s['total']:.2f} | {np2['peak'] / t2s['peak']:.2f} | |")
    print(f"files of np1, np2 and threads2 streamed against the one-process run (threads2): "
          f"{'byte-identical' if same1 and same2 and same3 else 'DIFFER: ' + ' '.join(differ1 + differ2 + differ3)}"
          f" ({len(os.listdir(t2['dir']))} files); console {'identical' if consoles else 'DIFFERS'}", flush=True)

    kernel_files = [path for path in glob.glob(os.path.join(np1["dir"], "bench_diffusion_kernel_*"))
                    if not path.endswith(".genes.txt")]  # the .npy's genes file is not the kernel
    kernel_bytes = os.path.getsize(kernel_files[0]) if kernel_files else (0.0 if args.kernel_file == "none"
                                                                          else 12.0 * n * n)
    for r in runs.values():
        shutil.rmtree(r["dir"])
    local = write_rate(work)
    table, notes = projection(n, args.permutations, np1, np2, kernel_bytes, local, args.cluster_write_gbs * 1e9)
    print()
    print("On paper, per rank with one thread each:")
    print(table)
    print(notes)
    if not args.work:
        shutil.rmtree(work)
    else:
        os.remove(network)
        os.remove(genes)


if __name__ == "__main__":
    main()
