"""Fixtures of the Python package's tests: the built program, and runs of it to compare with.

CTest sets TAVENOR_BINARY to the program and PYTHONPATH to the build tree's package.
"""

import collections
import gzip
import os
import random
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
EXAMPLE = os.path.join(ROOT, "examples")


def program():
    path = os.environ.get("TAVENOR_BINARY", os.path.join(ROOT, "build", "tavenor"))
    if not os.path.isfile(path):
        pytest.skip(f"the program is not built ({path})")
    return path


def run_program(folder, *args, threads=None):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    done = subprocess.run([program(), *args], cwd=folder, capture_output=True, text=True, env=env, timeout=600)
    # The program's "note: " lines (the file, the line, the fix) are compared by their own tests.
    done.notes = "".join(line for line in done.stderr.splitlines(True) if line.startswith("note: "))
    done.stderr = "".join(line for line in done.stderr.splitlines(True) if not line.startswith("note: "))
    return done


class Run:
    """One dataset run through the program: -D -G -C with permutations, then -P 4 on its files."""

    def __init__(self, folder, network, gene_list, size, gene_sets):
        self.folder, self.network, self.gene_list, self.size = folder, network, gene_list, size
        self.gene_sets = gene_sets
        self.permutations = 40
        done = run_program(folder, "--network", network, "--gene_list", gene_list, "-D", "-G", "-C",
                           "-s", str(size), "-j", "run", "--permutations", str(self.permutations),
                           "--gene_sets", gene_sets)
        assert done.returncode == 0, done.stderr
        # Two threads: the blocks of the scan file still come in the scan's order.
        done = run_program(folder, "--network", network, "--gene_list", gene_list,
                           "--diffusion_kernel", self.path("run_diffusion_kernel_0.01.txt"),
                           "--gene_importance", self.path("run_gene_importance_0.5.txt"), "-P", "4", "-j", "scan",
                           threads=2)
        assert done.returncode == 0, done.stderr

    def path(self, name):
        return os.path.join(self.folder, name)


def generated(folder):
    network, gene_list = os.path.join(folder, "network.tsv"), os.path.join(folder, "gene_list.tsv")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "generate_inputs.py"), "--genes", "2000",
                    "--seed", "7", "--network", network, "--gene-list", gene_list], check=True,
                   capture_output=True)
    # Sets of a listed gene and its neighbours (which the modules gather), and sets of any
    # genes, some too small or too large for the default sizes, one with an empty description.
    with open(gene_list) as lines:
        rows = [line.split("\t") for line in lines.read().splitlines()[1:] if line]
    neighbours = collections.defaultdict(list)
    with open(network) as lines:
        for line in lines.read().splitlines()[1:]:
            a, b = line.split("\t")[:2]
            neighbours[a].append(b)
            neighbours[b].append(a)
    listed = [row[0] for row in sorted(rows, key=lambda row: -abs(float(row[1]))) if row[0] in neighbours]
    rng = random.Random(7)
    gene_sets = os.path.join(folder, "gene_sets.gmt")
    with open(gene_sets, "w") as out:
        for k, gene in enumerate(listed[:30]):
            out.write(f"NEAR{k}\tneighbours\t" + "\t".join(list(dict.fromkeys([gene] + neighbours[gene]))[:10]) + "\n")
        for k, count in enumerate((3, 20, 40, 600)):
            genes = rng.sample(sorted(neighbours), count)
            out.write(f"ANY{k}\t{'' if k == 1 else 'any genes'}\t" + "\t".join(genes) + "\n")
    return network, gene_list, gene_sets


@pytest.fixture(scope="session", params=["example", "generated"])
def run(request, tmp_path_factory):
    folder = str(tmp_path_factory.mktemp(request.param))
    if request.param == "example":
        network, gene_list = os.path.join(EXAMPLE, "network.tsv"), os.path.join(EXAMPLE, "gene_list.tsv")
        gene_sets = os.path.join(EXAMPLE, "gene_sets.gmt")
    else:
        network, gene_list, gene_sets = generated(folder)
    return Run(folder, network, gene_list, size=30, gene_sets=gene_sets)


@pytest.fixture(scope="session")
def example_gzip(tmp_path_factory):
    """The example's inputs compressed, in a folder of their own."""
    folder = str(tmp_path_factory.mktemp("gzip"))
    paths = []
    for name in ("network.tsv", "gene_list.tsv"):
        target = os.path.join(folder, name + ".gz")
        with open(os.path.join(EXAMPLE, name), "rb") as source, gzip.open(target, "wb") as out:
            shutil.copyfileobj(source, out)
        paths.append(target)
    return folder, paths[0], paths[1]
