#!/usr/bin/python3
"""The R package against the program: importance + diffusion_kernel + cluster (and the three
module files) from R, side by side with the same steps of `tavenor -D -G -C -s 30`.

The same generated network and measurements as bench/python_api.py: the program's steps timed
from its console messages and its files (its kernel file not counted), the R steps with
proc.time() around each call, each run under /usr/bin/time -v for its peak resident memory.
Prints the seconds of each step, the ratio of the R steps to the program's (good: at most 1.1),
and the R run's peak against 8 n^2 + 256 MiB (good: at most 1.1 times that: the kernel is the
core's buffer, not a copy). The R package must be installed (README, "The R package"), in the
library given or R's own. Usage:

    bench/r_api.py [--binary build/tavenor] [--r-library DIR] [--genes 20000]
"""
import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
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
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    library = os.path.abspath(args.r_library) if args.r_library else ""

    face_against_program("R", "r", "tavenor-r-bench-", args.genes, args.seed, binary,
                         lambda network, genes, folder: r_steps(library, network, genes, folder))


if __name__ == "__main__":
    main()
