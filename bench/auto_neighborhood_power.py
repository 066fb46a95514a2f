#!/usr/bin/python3
"""Power and null rate of `-n auto` against the default `-n 0.1`, and the tie rule against
its alternatives, on generated 1,000-gene networks.

Each replicate draws a heavy-tailed network (Chung-Lu, power-law degrees) and 25 seed genes:
under the null all 25 placed uniformly at random; planted, g of them (g = 8, 12, 16) a
connected group of genes (grown from a random gene through random network neighbours) and the
other 25 - g at random. Every variant then runs on the same inputs, with the kernel from one
-D run and --permutations 99:

  default   -G -C -s 30 (-n 0.1), the per-module permutation p
  auto P    -G -P P -C -n auto -s 30, P = 1, 2, 4, the scan-adjusted module p
  sizes P   -G -P P -C -n auto --sizes 15,30,60, the module p adjusted over both

A run *finds* the planted group when some module with p <= 0.05 holds at least half of the
group's seeds; the null rate is the share of null replicates with any module at p <= 0.05.

For the tie rule, each auto run's neighborhood table is read, and for every alternative rule
the module that rule would have chosen is clustered (-C -n at that neighborhood, no
permutations): how much of the planted group it holds and how many of its seeds are the
group's.

Results go one JSON line per replicate and variant to --out (appended; a replicate already
there is skipped, so an interrupted bench resumes); --summary prints the tables.

usage: auto_neighborhood_power.py --tavenor build/tavenor --replicates 100 --jobs 6 --out power.jsonl
       auto_neighborhood_power.py --summary --out power.jsonl
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor, as_completed

import numpy as np

GENES = 1000
EDGES = 4000
SEEDS = 25
PERMUTATIONS = 99
ALPHA = 0.05


NETWORK = "heavy"  # or "even": every gene equally likely on an edge (Erdos-Renyi)
EXTRA_ENV = {}


def network_edges(rng):
    """EDGES distinct pairs with power-law expected degrees (Chung-Lu, gamma 2.5), or even ones."""
    weight = (np.arange(GENES) + 5.0) ** (-1.0 / 1.5) if NETWORK == "heavy" else np.ones(GENES)
    p = weight / weight.sum()
    p = p[rng.permutation(GENES)]
    pairs = set()
    while len(pairs) < EDGES:
        a, b = rng.choice(GENES, size=2, p=p)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    return sorted(pairs)


def connected_group(rng, neighbours, size):
    """A connected set of `size` genes grown from a random gene of degree 2 to 10."""
    while True:
        start = int(rng.choice([g for g in range(GENES) if 2 <= len(neighbours[g]) <= 10]))
        group, frontier = [start], set(neighbours[start])
        while len(group) < size and frontier:
            nxt = int(rng.choice(sorted(frontier)))
            group.append(nxt)
            frontier |= neighbours[nxt]
            frontier -= set(group)
        if len(group) == size:
            return group


NULL_POWER = {"null": 0, "null-degree": 1, "null-degree2": 2}  # seeds placed with probability ~ degree^k


def make_inputs(folder, kind, g, replicate):
    rng = np.random.default_rng([{"null": 0, "planted": 1, "null-degree": 2, "null-degree2": 3}[kind], g, replicate]
                                + ([1] if NETWORK == "even" else []))
    pairs = network_edges(rng)
    neighbours = {i: set() for i in range(GENES)}
    for a, b in pairs:
        neighbours[a].add(b)
        neighbours[b].add(a)
    present = [i for i in range(GENES) if neighbours[i]]
    group = connected_group(rng, neighbours, g) if kind == "planted" else []
    rest = [i for i in present if i not in set(group)]
    chance = None
    if NULL_POWER.get(kind, 0):
        chance = np.array([len(neighbours[i]) ** NULL_POWER[kind] for i in rest], dtype=float)
        chance /= chance.sum()
    others = [int(x) for x in rng.choice(rest, size=SEEDS - len(group), replace=False, p=chance)]
    name = lambda i: "G%04d" % i
    with open(os.path.join(folder, "net.tsv"), "w") as out:
        out.write("GeneA\tGeneB\n")
        for a, b in pairs:
            out.write(f"{name(a)}\t{name(b)}\n")
    with open(os.path.join(folder, "genes.tsv"), "w") as out:
        out.write("Gene\n")
        for i in group + others:
            out.write(name(i) + "\n")
    return {name(i) for i in group}, {name(i) for i in group + others}


def run(tavenor, folder, args):
    done = subprocess.run([tavenor, "--network", "net.tsv", "--gene_list", "genes.tsv"] + args, cwd=folder,
                          capture_output=True, text=True, env=dict(os.environ, OMP_NUM_THREADS="1",
                                                                   OPENBLAS_NUM_THREADS="1", **EXTRA_ENV))
    if done.returncode != 0:
        raise RuntimeError(f"{args}: {done.stderr}")
    return done.stdout


def table(path):
    with open(path) as lines:
        header = next(lines).rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in lines]


def module_genes(path):
    """module number -> set of genes, from a genes file."""
    modules = {}
    for row in table(path):
        modules.setdefault(int(row["Module"]), set()).add(row["Gene"])
    return modules


def chosen_of(out):
    head = "Neighborhood chosen by the scan: "
    at = out.find(head) + len(head)
    return out[at:out.find(",", at)]


def found(modules, significance, group, p_column):
    """Whether a module at p <= ALPHA holds at least half of the group's seeds; the smallest p."""
    smallest, hit = 1.0, False
    for row in significance:
        p = float(row[p_column])
        smallest = min(smallest, p)
        if p <= ALPHA and group and 2 * len(modules[int(row["Module"])] & group) >= len(group):
            hit = True
    return hit, smallest


# The tie rules measured: (name, key of a row, smaller first), applied among the rows that
# share the smallest scan-adjusted p; the scan order (index) breaks what the key leaves.
RULES = [
    ("most seeds, then tightest", lambda r: (-int(r["seed_genes"]), r["index"])),
    ("smallest hypergeometric p, then tightest", lambda r: (float(r["hypergeometric_p"]), r["index"])),
    ("tightest", lambda r: (r["index"],)),
    ("loosest", lambda r: (-r["index"],)),
    ("fewest genes in the best module, then tightest", lambda r: (int(r["genes"]), r["index"])),
]


def tie_rules(tavenor, folder, scan_rows, group, seeds, size_args):
    rows = [dict(r, index=i) for i, r in enumerate(scan_rows)]
    smallest = min(float(r["scan_adjusted_p"]) for r in rows)
    tied = [r for r in rows if float(r["scan_adjusted_p"]) == smallest]
    result = {"tied": len(tied)}
    for name, key in RULES:
        row = min(tied, key=key)
        n = row["neighborhood"]
        genes_file = os.path.join(folder, f"t_genes_{size_args[1]}_{n}.txt")
        if not os.path.exists(genes_file):
            run(tavenor, folder, ["--diffusion_kernel", "k_diffusion_kernel_0.01.txt", "-G", "-C", "-n", n, "-j", "t"]
                + size_args)
        best = module_genes(genes_file).get(int(row["best_module"]), set())
        in_group = len(best & group)
        result[name] = {"neighborhood": n, "group_share": in_group / len(group) if group else 0.0,
                        "seed_precision": in_group / max(1, len(best & seeds)), "genes": len(best),
                        "whole": bool(group) and in_group == len(group)}
    return result


def replicate(tavenor, kind, g, rep, variants, network="heavy", env=None):
    global NETWORK, EXTRA_ENV
    NETWORK, EXTRA_ENV = network, dict(env or {})
    folder = tempfile.mkdtemp(prefix="tavenor-power-")
    try:
        group, seeds = make_inputs(folder, kind, g, rep)
        run(tavenor, folder, ["-D", "-G", "-j", "k"])
        base = ["--diffusion_kernel", "k_diffusion_kernel_0.01.txt", "-G", "-C", "--permutations", str(PERMUTATIONS)]
        results = []
        for variant in variants:
            job = variant.replace(" ", "")
            if variant == "default":
                run(tavenor, folder, base + ["-s", "30", "-j", job])
                modules = module_genes(os.path.join(folder, f"{job}_genes_30_0.1.txt"))
                hit, smallest = found(modules, table(os.path.join(folder, f"{job}_significance_30_0.1.txt")), group,
                                      "permutation_p")
                results.append({"variant": variant, "found": hit, "smallest_p": smallest})
                continue
            level = variant.split()[1]
            sizes = ["--sizes", "15,30,60"] if variant.startswith("sizes") else ["-s", "30"]
            out = run(tavenor, folder, base + ["-P", level, "-n", "auto", "-j", job] + sizes)
            n, size = chosen_of(out), "30"
            if " at size " in n:
                n, size = n.split(" at size ")
            modules = module_genes(os.path.join(folder, f"{job}_genes_{size}_{n}.txt"))
            significance = table(os.path.join(folder, f"{job}_significance_{size}_{n}.txt"))
            hit, smallest = found(modules, significance, group, "scan_adjusted_p")
            entry = {"variant": variant, "found": hit, "smallest_p": smallest, "neighborhood": n, "size": size}
            if kind == "planted" and not variant.startswith("sizes"):
                entry["ties"] = tie_rules(tavenor, folder, table(os.path.join(folder, f"{job}_significance_scan_30.txt")),
                                          group, seeds, ["-s", "30"])
            results.append(entry)
        return [dict(r, kind=kind, g=g, replicate=rep) for r in results]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def summary(path):
    rows = [json.loads(line) for line in open(path)]
    variants = []
    for r in rows:
        if r["variant"] not in variants:
            variants.append(r["variant"])
    def rate(kind, g, variant):
        hits = [r for r in rows if r["kind"] == kind and r["g"] == g and r["variant"] == variant]
        if not hits:
            return "      -      "
        key = "found" if kind == "planted" else "smallest_p"
        k = sum(1 for r in hits if (r[key] if kind == "planted" else r[key] <= ALPHA))
        return f"{100.0 * k / len(hits):5.1f}% ({k:3d}/{len(hits):3d})"
    nulls = [k for k in ("null", "null-degree", "null-degree2") if any(r["kind"] == k for r in rows)]
    print(f"{'variant':<16}" + "".join(f"{k + ' (p<=0.05)':>22}" for k in nulls) +
          "".join(f"{'power, g = ' + str(g):>22}" for g in (8, 12, 16)))
    for v in variants:
        print(f"{v:<16}" + "".join(f"{rate(k, 0, v):>22}" for k in nulls) +
              "".join(f"{rate('planted', g, v):>22}" for g in (8, 12, 16)))
    print()
    print("tie rules, planted replicates of the auto variants (-s 30): mean share of the group in the chosen")
    print("neighborhood's best module, share with the whole group, share of its seeds that are the group's,")
    print("mean genes; over all replicates and over those with a tie")
    tie_rows = [r for r in rows if "ties" in r]
    with_tie = [r for r in tie_rows if r["ties"]["tied"] > 1]
    print(f"replicates {len(tie_rows)}, with a tie {len(with_tie)}; median tied "
          f"{np.median([r['ties']['tied'] for r in tie_rows]) if tie_rows else 0:g}")
    for name, _ in RULES:
        def stats(subset):
            if not subset:
                return "-"
            e = [r["ties"][name] for r in subset]
            return (f"group {np.mean([x['group_share'] for x in e]):.3f}, whole {np.mean([x['whole'] for x in e]):.3f}, "
                    f"precision {np.mean([x['seed_precision'] for x in e]):.3f}, genes {np.mean([x['genes'] for x in e]):.1f}")
        print(f"  {name:<48} all: {stats(tie_rows)}")
        print(f"  {'':<48} tied: {stats(with_tie)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tavenor", default="build/tavenor")
    parser.add_argument("--replicates", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--out", default="power.jsonl")
    parser.add_argument("--variants", default="default,auto 1,auto 2,auto 4,sizes 2")
    parser.add_argument("--groups", default="0,8,12,16",
                        help="0 is the null (uniform seeds), d1 and d2 the nulls with seeds ~ degree and degree^2")
    parser.add_argument("--network", default="heavy", choices=["heavy", "even"])
    parser.add_argument("--env", default="", help="NAME=VALUE for the program (a build's experiment)")
    parser.add_argument("--summary", action="store_true")
    options = parser.parse_args()
    if options.summary:
        summary(options.out)
        return 0
    tavenor = os.path.abspath(options.tavenor)
    variants = options.variants.split(",")
    done = set()
    if os.path.exists(options.out):
        for line in open(options.out):
            r = json.loads(line)
            done.add((r["kind"], r["g"], r["replicate"], r["variant"]))
    tasks = []
    for rep in range(1, options.replicates + 1):
        for token in options.groups.split(","):
            kind = {"0": "null", "d1": "null-degree", "d2": "null-degree2"}.get(token, "planted")
            g = int(token) if kind == "planted" else 0
            todo = [v for v in variants if (kind, g, rep, v) not in done]
            if todo:
                tasks.append((kind, g, rep, todo))
    with ProcessPoolExecutor(max_workers=options.jobs) as pool, open(options.out, "a") as out:
        env = dict([options.env.split("=", 1)]) if options.env else {}
        futures = [pool.submit(replicate, tavenor, *task, options.network, env) for task in tasks]
        for future in as_completed(futures):
            for r in future.result():
                out.write(json.dumps(r) + "\n")
            out.flush()
    summary(options.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
