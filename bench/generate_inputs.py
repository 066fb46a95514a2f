#!/usr/bin/python3
"""Writes synthetic but realistic Tavenor inputs: a gene network and a candidate gene list.

Deterministic for a given --seed. The network has power-law degrees (Chung-Lu: each edge
picks its two genes with probability proportional to a heavy-tailed weight, so a few hubs
carry many edges), tab-separated with a header, and, like real interactome files, a few
self-loop lines and pairs repeated in either order (with another weight). The gene list
holds signed fold changes for a sample of the network genes and for some genes the network
does not know.

Example:
  generate_inputs.py --genes 20000 --edges 1000000 --seed 1 \\
      --network network.tsv --gene-list genes.tsv

Needs Python 3 with numpy only (Debian: python3-numpy).
"""
import argparse
import string
import sys

import numpy as np


def gene_names(rng, count):
    """Unique names shaped like gene symbols: TP53, KRT17P2, C1orf112, HLA-DRB5, ZNF518A."""
    letters = np.array(list(string.ascii_uppercase))
    names, seen = [], set()
    while len(names) < count:
        kind = rng.random()
        if kind < 0.05:
            name = "C%dorf%d" % (rng.integers(1, 23), rng.integers(1, 300))
        elif kind < 0.10:
            name = "".join(rng.choice(letters, 3)) + "-" + "".join(rng.choice(letters, 2)) + str(rng.integers(1, 10))
        else:
            name = "".join(rng.choice(letters, rng.integers(2, 6))) + str(rng.integers(1, 400))
            if rng.random() < 0.15:
                name += rng.choice(["A", "B", "P1", "P2", "L", "-AS1"])
        if name not in seen:
            seen.add(name)
            names.append(name)
    return names


def power_law_pairs(rng, genes, edges, gamma):
    """edges distinct unordered pairs (i < j not required), degrees following a power law."""
    # Chung-Lu weights w_i ~ rank^(-1/(gamma-1)); the expected degree is capped at a fifth of
    # the genes so that hubs do not saturate and the sampling below stays quick.
    weight = (np.arange(genes) + 10.0) ** (-1.0 / (gamma - 1.0))
    degree = 2.0 * edges * weight / weight.sum()
    degree = np.minimum(degree, genes / 5.0)
    p = degree / degree.sum()
    p = p[rng.permutation(genes)]  # hubs anywhere in name order
    chosen = np.empty(0, dtype=np.int64)
    while chosen.size < edges:
        need = int((edges - chosen.size) * 1.2) + 1000
        a = rng.choice(genes, size=need, p=p)
        b = rng.choice(genes, size=need, p=p)
        keep = a != b
        key = np.minimum(a, b)[keep] * genes + np.maximum(a, b)[keep]
        both = np.concatenate([chosen, key])
        _, first = np.unique(both, return_index=True)
        chosen = both[np.sort(first)]  # first occurrence, sampling order kept
    chosen = chosen[:edges]
    a, b = chosen // genes, chosen % genes
    swap = rng.random(edges) < 0.5  # either order on the line
    return np.where(swap, b, a), np.where(swap, a, b)


def write_network(args, rng, names):
    a, b = power_law_pairs(rng, len(names), args.edges, args.gamma)
    weights = rng.gamma(4.0, 0.5, size=a.size) + 0.1  # log-likelihood-like scores

    # Real files repeat some pairs (either order, another weight: the first line counts)
    # and name a gene with itself now and then.
    repeats = int(round(args.edges * args.repeated_pairs))
    pick = rng.integers(0, a.size, size=repeats)
    flip = rng.random(repeats) < 0.5
    ra = np.where(flip, b[pick], a[pick])
    rb = np.where(flip, a[pick], b[pick])
    loops = int(round(args.edges * args.self_loops))
    la = rng.integers(0, len(names), size=loops)
    all_a = np.concatenate([a, ra, la])
    all_b = np.concatenate([b, rb, la])
    all_w = np.concatenate([weights, rng.gamma(4.0, 0.5, size=repeats) + 0.1, np.ones(loops)])
    order = rng.permutation(all_a.size)

    with open(args.network, "w", newline="\n") as out:
        if args.two_column:
            out.write("GeneA\tGeneB\n")
            out.write("".join("%s\t%s\n" % (names[i], names[j]) for i, j in zip(all_a[order], all_b[order])))
        else:
            out.write("GeneA\tGeneB\tScore\n")
            out.write("".join("%s\t%s\t%.11g\n" % (names[i], names[j], w)
                              for i, j, w in zip(all_a[order], all_b[order], all_w[order])))


def write_gene_list(args, rng, names):
    listed = rng.choice(len(names), size=min(args.list_genes, len(names)), replace=False)
    genes = [names[i] for i in listed]
    unknown = int(round(len(genes) * args.list_missing))
    genes += ["NOVEL%d" % k for k in range(1, unknown + 1)]
    genes = [genes[i] for i in rng.permutation(len(genes))]
    with open(args.gene_list, "w", newline="\n") as out:
        if args.one_column_list:
            out.write("Gene\n")
            out.write("".join(g + "\n" for g in genes))
        else:
            fold = rng.normal(0.0, 1.5, size=len(genes))
            fold = np.where(np.abs(fold) < 0.05, np.sign(fold + 1e-9) * 0.05, fold)
            out.write("Gene\tlogFC\n")
            out.write("".join("%s\t%.5f\n" % (g, f) for g, f in zip(genes, fold)))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--genes", type=int, default=20000, help="genes in the network (default 20000)")
    parser.add_argument("--edges", type=int, help="distinct pairs (default 5 per gene: mean degree 10)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--network", help="network file to write")
    parser.add_argument("--two-column", action="store_true", help="network without weights")
    parser.add_argument("--gamma", type=float, default=2.5, help="power-law exponent of the degrees")
    parser.add_argument("--self-loops", type=float, default=0.001, help="self-loop lines per pair")
    parser.add_argument("--repeated-pairs", type=float, default=0.01, help="repeated lines per pair")
    parser.add_argument("--gene-list", help="gene list file to write")
    parser.add_argument("--list-genes", type=int, help="network genes on the list (default a tenth)")
    parser.add_argument("--list-missing", type=float, default=0.05,
                        help="extra listed genes absent from the network, per listed gene")
    parser.add_argument("--one-column-list", action="store_true", help="gene list without weights")
    args = parser.parse_args(argv)
    if args.edges is None:
        args.edges = 5 * args.genes
    if args.list_genes is None:
        args.list_genes = max(1, args.genes // 10)
    if args.genes < 2 or args.edges < 1 or args.edges > args.genes * (args.genes - 1) // 4:
        parser.error("need at least 2 genes and 1 to genes*(genes-1)/4 edges")
    if not args.network and not args.gene_list:
        parser.error("nothing to write: give --network and/or --gene-list")

    rng = np.random.default_rng(args.seed)
    names = gene_names(rng, args.genes)
    # Separate streams, so the gene list does not change when only the network options do.
    network_rng, list_rng = (np.random.default_rng([args.seed, k]) for k in (1, 2))
    if args.network:
        write_network(args, network_rng, names)
    if args.gene_list:
        write_gene_list(args, list_rng, names)


if __name__ == "__main__":
    main(sys.argv[1:])
