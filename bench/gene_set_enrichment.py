#!/usr/bin/python3
"""Gene-set enrichment (-C --gene_sets) against the whole run, side by side in one script.

1. Generates a PPI-like network of 20,000 genes (bench/generate_inputs.py, 5 pairs per gene,
   seed 1) and its gene list.
2. bench_gene_set_enrichment on that network's genes: 2,000 modules against 10,000 sets of
   median 50 genes (written as a GMT file here), read + enrichment + text, best of three, on 1
   and 2 threads, with the null figures of random sets.
3. The whole run `tavenor -D -G -C -s 30 --gene_sets SETS` on the same network and sets,
   stamped as its console lines arrive: the step's wall time inside the run (from the module
   count line to the step's own line) against the whole run.

Good: the step at most 2 s on two cores (2.), and under 5% of the whole run (3.).

    bench/gene_set_enrichment.py [--build build] [--genes 20000] [--keep DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import run_stamped  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--keep", help="keep inputs and outputs in this folder")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.abspath(args.keep) if args.keep else scratch
        os.makedirs(folder, exist_ok=True)
        network = os.path.join(folder, "network.tsv")
        genes = os.path.join(folder, "genes.tsv")
        sets = os.path.join(folder, "sets.gmt")
        subprocess.run([sys.executable, os.path.join(HERE, "generate_inputs.py"), "--genes", str(args.genes),
                        "--edges", str(5 * args.genes), "--seed", "1", "--network", network, "--gene-list", genes],
                       check=True, stdout=subprocess.DEVNULL)
        print("load before:", os.getloadavg())
        step = subprocess.run([os.path.join(build, "bench_gene_set_enrichment"), "--network", network, "--gmt", sets],
                              check=True, capture_output=True, text=True).stdout
        print("== the step alone (bench_gene_set_enrichment)")
        print(step, end="")
        alone = float(step.strip().splitlines()[-1].split(":")[1].split("s")[0])

        command = [os.path.join(build, "tavenor"), "-D", "-G", "-C", "-s", "30", "-j", "bench", "--network", network,
                   "--gene_list", genes, "--gene_sets", sets]
        text, stamps, total, peak_kb, _ = run_stamped(command, folder)

        def when(offset):
            for t, end in stamps:
                if end >= offset:
                    return t
            return total

        count_line = text.find("gene modules in total")
        result_line = text.find("Gene-set enrichment of")
        begin = when(text.find("\n", count_line) + 1)
        end = when(text.find("\n", result_line) + 1)
        inside = end - begin
        print("== the whole run: " + " ".join(os.path.basename(c) for c in command))
        print(text[text.rfind("\n", 0, count_line) + 1:], end="")
        print(f"whole run {total:.1f} s, peak {peak_kb / 1048576:.2f} GiB; the step inside it {inside:.3f} s "
              f"= {100 * inside / total:.2f}% of the run (good: < 5%)")
        print(f"the step alone on 2 threads {alone:.3f} s = {100 * alone / total:.2f}% of the whole run")
        print("load after:", os.getloadavg())


if __name__ == "__main__":
    main()
