#!/usr/bin/python3
"""The R package against the program: importance + diffusion_kernel + cluster (and the three
module files) from R, side by side with the same steps of `tavenor -D -G -C -s 30`.

The same generated network and measurements as bench/python_api.py: the program's steps timed
from its console messages and its files (its kernel file not counted), the R steps with
proc.time() around each call, each run under /usr/bin/time -v for its peak resident memory.
Prints the seconds of each step, the ratio of the R steps to the program's (good: at most 1.1),
and the R run's peak against 8 n^2 + 256 MiB (good: at most 1.1 times that: the kernel is the
core's buffer, not a copy). The R package must be installed (README, "The R package"), in the
library given or R's own.

With --analysis, a -P analysis instead: importance + diffusion_kernel(rounded = TRUE) +
neighborhood_scan + cluster + write_run_files from R, against `tavenor -D -G -P 1 -C -s 30
--no_kernel_file` (which streams the kernel), both whole runs under /usr/bin/time -v. The
rounded kernel is the one the program's scan and clustering see, so the neighborhood and module
files must be identical; the R run's peak is held against 1.15 x 8 n^2 + 256 MiB (the kernel
once). Usage:

    bench/r_api.py [--binary build/tavenor] [--r-library DIR] [--genes 20000] [--analysis]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate  # noqa: E402
from python_api import face_against_program  # noqa: E402

R_STEPS = r"""
library(tavenor)
arguments <- commandArgs(trailingOnly = TRUE)
seconds <- function(code) { start <- proc.time()[["elapsed"]]; force(code); proc.time()[["elapsed"]] - start }
stamps <- list()
stamps$read <- seconds({
  network <- read_network(arguments[1])
  weights <- read_gene_list(arguments[2])
})
stamps$importance <- seconds(scores <- suppressWarnings(importance(network, weights, restart = 0.5)))
stamps$kernel <- seconds(kernel <- diffusion_kernel(network, beta = 0.01))
stamps$cluster <- seconds({
  modules <- suppressWarnings(cluster(network, kernel, scores, weights, size = 30))
  write_modules(modules, "r", arguments[3])
})
stamps$genes <- length(network$genes)
cat(sprintf('{"read": %.4f, "importance": %.4f, "kernel": %.4f, "cluster": %.4f, "genes": %d}\n',
            stamps$read, stamps$importance, stamps$kernel, stamps$cluster, stamps$genes))
"""


R_ANALYSIS = r"""
library(tavenor)
arguments <- commandArgs(trailingOnly = TRUE)
network <- read_network(arguments[1])
weights <- read_gene_list(arguments[2])
scores <- suppressWarnings(importance(network, weights, restart = 0.5))
kernel <- diffusion_kernel(network, beta = 0.01, rounded = TRUE)
found <- suppressWarnings(neighborhood_scan(network, kernel, scores, weights, level = 1))
modules <- suppressWarnings(cluster(network, kernel, scores, weights, size = 30))
write_run_files(modules, "r", arguments[3], scan = found)
cat(length(network$genes), "\n")
"""


def timed(command, env, what, folder):
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + command, env=env, capture_output=True, text=True, cwd=folder)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{what} failed:\n{done.stdout}\n{done.stderr}")
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return done.stdout, seconds, peak_kb


def analysis(binary, library, genes_wanted, seed):
    env = dict(os.environ)
    if library:
        env["R_LIBS"] = library
    with tempfile.TemporaryDirectory(prefix="tavenor-r-analysis-") as folder:
        network, genes = generate(genes_wanted, folder, seed)
        print(f"load before: {os.getloadavg()[0]:.2f}", flush=True)
        _, program_seconds, program_kb = timed(
            [binary, "-D", "-G", "-P", "1", "-C", "-s", "30", "--no_kernel_file", "-j", "bench",
             "--network", network, "--gene_list", genes], dict(os.environ), "the program", folder)
        script = os.path.join(folder, "analysis.R")
        with open(script, "w") as out:
            out.write(R_ANALYSIS)
        said, r_seconds, r_kb = timed(["Rscript", script, network, genes, folder], env, "the R analysis", folder)
        print(f"load after: {os.getloadavg()[0]:.2f}")
        for name in ("neighborhood.txt", "modules_30_0.1.txt", "clusters_30_0.1.txt", "genes_30_0.1.txt",
                     "gene_importance_0.5.txt", "seed_genes_not_in_network.txt"):
            with open(os.path.join(folder, f"bench_{name}"), "rb") as a, \
                    open(os.path.join(folder, f"r_{name}"), "rb") as b:
                if a.read() != b.read():
                    sys.exit(f"the {name} files differ")
    n = int(said.split()[-1])
    allowance_kb = (1.15 * 8 * n * n + 256 * 2**20) / 1024
    print(f"genes: {n}; neighborhood, module, importance and seed gene files identical")
    print(f"whole run: program {program_seconds:.1f} s, R {r_seconds:.1f} s")
    print(f"peak memory: R {r_kb} KiB = {r_kb / allowance_kb:.3f} x (1.15 x 8n^2 + 256 MiB) (good: <= 1); "
          f"program {program_kb} KiB = {program_kb * 1024 / (8 * n * n):.3f} x 8n^2")


def r_steps(library, network, genes, folder):
    env = dict(os.environ)
    if library:
        env["R_LIBS"] = library
    script = os.path.join(folder, "steps.R")
    with open(script, "w") as out:
        out.write(R_STEPS)
    command = ["/usr/bin/time", "-v", "Rscript", script, network, genes, folder]
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the R steps failed:\n{done.stdout}\n{done.stderr}")
    steps = json.loads(done.stdout.strip().splitlines()[-1])
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return steps, peak_kb


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--r-library", default="")
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20000)
    parser.add_argument("--analysis", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    library = os.path.abspath(args.r_library) if args.r_library else ""
    if args.analysis:
        analysis(binary, library, args.genes, args.seed)
        return

    face_against_program("R", "r", "tavenor-r-bench-", args.genes, args.seed, binary,
                         lambda network, genes, folder: r_steps(library, network, genes, folder))


if __name__ == "__main__":
    main()
