#!/usr/bin/env python3
"""Writes the small example inputs of Tavenor: network.tsv, gene_list.tsv and gene_sets.gmt.

The data are synthetic. The network has 320 genes in eight groups of related
genes; it grows by preferential attachment, so a few hub genes collect many
edges (a heavy-tailed degree distribution as in real interactomes), and most
new edges stay inside a gene's own group. Edge weights lie between 2.2 and 4.3,
higher inside a group. The gene list holds 40 genes with signed log2 fold
changes, most of them from two groups, and five that are not in the network.
The gene sets (GMT) hold most of each group's genes, random sets, and a few
sets that no test keeps.

Deterministic (fixed seed, standard library only). To regenerate the committed
files, run from the project root:

    python3 examples/make_example.py examples
"""

import os
import random
import sys

SEED = 20250214
GROUPS = 8
GENES_PER_GROUP = 40
EDGES_PER_GENE = 5
INSIDE_GROUP = 0.8

FAMILIES = ["ZNF", "SLC", "KRT", "RPL", "MAPK", "CDK", "TMEM", "FAM", "ATP", "COL",
            "KLF", "SOX", "WNT", "HOX", "CCN", "TNF", "IL", "CXCL", "PRSS", "ADAM",
            "NOTCH", "SMAD", "RAB", "ARHGEF", "DUSP", "EIF", "PSM", "NDUF", "UBE", "CD"]


def gene_names(rng, count):
    names = set()
    while len(names) < count:
        family = rng.choice(FAMILIES)
        name = f"{family}{rng.randint(1, 60)}"
        if rng.random() < 0.25:
            name += rng.choice("ABCL")
        names.add(name)
    return sorted(names)


def make_network(rng, genes):
    group = {gene: index % GROUPS for index, gene in enumerate(genes)}
    order = genes[:]
    rng.shuffle(order)
    # Each endpoint is listed once per edge it carries: drawing from the list
    # is preferential attachment.
    ends_all = []
    ends_in_group = {g: [] for g in range(GROUPS)}
    edges = {}

    def add(a, b, inside):
        key = (a, b) if a < b else (b, a)
        if a == b or key in edges:
            return False
        edges[key] = round(rng.uniform(2.8, 4.3) if inside else rng.uniform(2.2, 3.2), 3)
        for gene in key:
            ends_all.append(gene)
            ends_in_group[group[gene]].append(gene)
        return True

    placed = []
    for gene in order:
        wanted = min(len(placed), max(1, int(rng.expovariate(1 / EDGES_PER_GENE))))
        made = 0
        attempts = 0
        while made < wanted and attempts < 50 * wanted + 50:
            attempts += 1
            pool = ends_in_group[group[gene]] if rng.random() < INSIDE_GROUP else ends_all
            if not pool:
                pool = ends_all if ends_all else placed
            if not pool:
                break
            other = rng.choice(pool)
            if add(gene, other, group[gene] == group[other]):
                made += 1
        placed.append(gene)
    return group, edges


def main(folder):
    rng = random.Random(SEED)
    genes = gene_names(rng, GROUPS * GENES_PER_GROUP)
    group, edges = make_network(rng, genes)
    linked = {gene for edge in edges for gene in edge}

    with open(os.path.join(folder, "network.tsv"), "w", newline="\n") as out:
        out.write("GeneA\tGeneB\tScore\n")
        rows = [(a, b, w) if rng.random() < 0.5 else (b, a, w) for (a, b), w in edges.items()]
        rng.shuffle(rows)
        for a, b, weight in rows:
            out.write(f"{a}\t{b}\t{weight:g}\n")

    # Mostly up-regulated genes of group 0, down-regulated genes of group 3,
    # a few scattered others, and five genes absent from the network.
    def pick(members, count):
        return rng.sample(sorted(g for g in members if g in linked), count)

    chosen = [(g, rng.uniform(1.2, 4.5)) for g in pick([g for g in genes if group[g] == 0], 16)]
    chosen += [(g, -rng.uniform(1.0, 3.8)) for g in pick([g for g in genes if group[g] == 3], 12)]
    others = [g for g in genes if group[g] not in (0, 3)]
    chosen += [(g, rng.choice([-1, 1]) * rng.uniform(1.0, 2.5)) for g in pick(others, 7)]
    absent = ["LINC00473", "MIR21HG", "SNORD3A", "LOC105377", "ORF1B9"]
    chosen += [(g, rng.choice([-1, 1]) * rng.uniform(1.0, 3.0)) for g in absent]
    rng.shuffle(chosen)
    with open(os.path.join(folder, "gene_list.tsv"), "w", newline="\n") as out:
        out.write("Gene\tFC\n")
        for gene, change in chosen:
            out.write(f"{gene}\t{change:.2f}\n")

    # Gene sets for --gene_sets, from a generator of their own so the files above stay as
    # they are: 30 of the 40 genes of each group (group 0's set is the planted one, where
    # the up-regulated genes were drawn), a set mixing groups 0 and 3, random sets, two sets
    # too small to be tested and one of names outside the network only.
    sets_rng = random.Random(SEED + 1)
    in_group = {g: sorted(x for x in genes if group[x] == g and x in linked) for g in range(GROUPS)}
    gene_sets = []
    for g in range(GROUPS):
        name = "PLANTED_GROUP0" if g == 0 else f"GROUP{g}"
        members = sorted(sets_rng.sample(in_group[g], 30)) + [f"ABSENT{g}A", f"ABSENT{g}B"]
        gene_sets.append((name, f"30 genes of group {g}", members))
    mixed = sorted(sets_rng.sample(in_group[0], 10) + sets_rng.sample(in_group[3], 10))
    gene_sets.append(("MIXED_0_3", "10 genes each of groups 0 and 3", mixed))
    network_genes = sorted(linked)
    for i in range(1, 41):
        size = sets_rng.randint(5, 40)
        gene_sets.append((f"RANDOM{i:02d}", "random genes", sorted(sets_rng.sample(network_genes, size))))
    gene_sets.append(("SMALL1", "too small to be tested", sorted(sets_rng.sample(network_genes, 3))))
    gene_sets.append(("SMALL2", "too small to be tested", sorted(sets_rng.sample(network_genes, 4))))
    gene_sets.append(("ABSENT_ONLY", "no gene in the network", absent[:3]))
    sets_rng.shuffle(gene_sets)
    with open(os.path.join(folder, "gene_sets.gmt"), "w", newline="\n") as out:
        for name, description, members in gene_sets:
            out.write("\t".join([name, description] + members) + "\n")

    print(f"{len(linked)} genes and {len(edges)} edges in network.tsv; "
          f"{len(chosen)} genes in gene_list.tsv; {len(gene_sets)} sets in gene_sets.gmt")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
