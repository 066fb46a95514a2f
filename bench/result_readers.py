#!/usr/bin/python3
"""Reading a run's result files from Python: this tree's tavenor package against a baseline
build of it (another commit's build/python), side by side, alternately, in fresh processes.

The run is `-G -D -P 4 -C -s 50 --permutations 20 --no_kernel_file` on a generated network
(end_to_end.generate) unless --files names the folder of a run of job "bench". Each round
times, in each build, tavenor.read_neighborhood, read_significance, read_significance_scan and
read_modules, and checks that both builds give equal tables.

Usage:
    bench/result_readers.py --baseline /tmp/base/build/python [--genes 20000] [--repeat 3]
        [--current build/python] [--binary build/tavenor] [--files DIR]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate  # noqa: E402

# Run in a fresh process under one build: each reader's seconds, and a digest of its tables.
READ = r"""
import hashlib, json, sys, time
import tavenor
folder = sys.argv[1]
def digest(frame):
    return hashlib.sha256(frame.to_csv(index=False).encode()).hexdigest()
out = {}
for name, call in [
        ("neighborhood", lambda: tavenor.read_neighborhood(folder + "/bench_neighborhood.txt")),
        ("significance", lambda: tavenor.read_significance(folder + "/bench_significance_50_0.1.txt")),
        ("significance_scan", lambda: tavenor.read_significance_scan(folder + "/bench_significance_scan_50.txt")),
        ("modules", lambda: tavenor.read_modules("bench", 50, 0.1, folder))]:
    start = time.perf_counter()
    table = call()
    seconds = time.perf_counter() - start
    tables = list(table) if isinstance(table, tuple) else [table]
    out[name] = (seconds, [digest(t) for t in tables], sum(len(t) for t in tables))
print(json.dumps(out))
"""


def read_with(pythonpath, folder):
    env = dict(os.environ, PYTHONPATH=pythonpath, PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, "-c", READ, folder], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", required=True, help="PYTHONPATH of the baseline build's package")
    parser.add_argument("--current", default=os.path.join(HERE, "..", "build", "python"))
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--files", help="folder of a finished run of job bench (default: run one)")
    args = parser.parse_args()
    folder = args.files
    if folder is None:
        folder = tempfile.mkdtemp(prefix="tavenor_readers_")
        network, genes = generate(args.genes, folder, args.genes)
        subprocess.run([os.path.abspath(args.binary), "-G", "-D", "-P", "4", "-C", "-s", "50", "--permutations", "20",
                        "--no_kernel_file", "-j", "bench", "--network", network, "--gene_list", genes],
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
    sizes = {name: os.path.getsize(os.path.join(folder, name)) for name in sorted(os.listdir(folder))
             if name.startswith("bench_")}
    print("files: " + ", ".join(f"{name} {size / 1e6:.1f} MB" for name, size in sizes.items()))
    builds = {"baseline": os.path.abspath(args.baseline), "current": os.path.abspath(args.current)}
    times = {build: {} for build in builds}
    digests = {}
    print("| round | build | " + " | ".join(["neighborhood", "significance", "significance_scan", "modules"]) + " |")
    print("|---|---|---|---|---|---|")
    for round_number in range(1, args.repeat + 1):
        for build in (("baseline", "current") if round_number % 2 else ("current", "baseline")):
            result = read_with(builds[build], folder)
            for name, (seconds, digest, rows) in result.items():
                times[build].setdefault(name, []).append(seconds)
                digests.setdefault(name, {})[build] = digest
            print(f"| {round_number} | {build} | " + " | ".join(
                f"{result[name][0]:.3f} s ({result[name][2]} rows)" for name in result) + " |", flush=True)
    print()
    for name in times["current"]:
        base, cur = statistics.median(times["baseline"][name]), statistics.median(times["current"][name])
        same = digests[name]["baseline"] == digests[name]["current"]
        print(f"{name}: baseline {base:.3f} s, current {cur:.3f} s, current / baseline {cur / base:.2f};"
              f" tables {'equal' if same else 'DIFFER'}")


if __name__ == "__main__":
    main()
