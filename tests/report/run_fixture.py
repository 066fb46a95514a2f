"""A small hand-made Tavenor run, written in Tavenor's formats, for the report tests.

Four modules of 5, 4, 3 and 2 genes (numbers 20, 3, 7, 12, with gaps as real runs have),
edges inside and between modules, genes outside every module, and inputs with the quirks
Tavenor's readers accept: a self-loop, a pair named twice, a negative weight, CRLF line ends,
a listed gene missing from the network.
"""

import os

JOB = "tiny"
CLUSTERING = "30_0.1"

NETWORK = ("GeneA\tGeneB\tScore\r\n"
           "A1\tA2\t2.0\r\n"
           "A2\tA3\t1.0\r\n"
           "A3\tA4\t-2.5\r\n"        # weight read as 2.5
           "A2\tA1\t9.9\r\n"         # the pair again: the first line's weight stays
           "A1\tA1\t1.0\r\n"         # self-loop: ignored
           "B1\tB2\t1.0\r\n"
           "B2\t\tB3\t1.5\r\n"       # an empty field is dropped
           "C1\tC2\t0.5\r\n"
           "D1\tD2\t1\r\nD2\tD3\t1\r\nD3\tD4\t1\r\nD4\tD5\t1\r\n"
           "A4\tB1\t0.7\r\n"         # between modules 3 and 7
           "C2\tD1\t0.3\r\n"         # between modules 12 and 20
           "X1\tA1\t1.0\r\n"         # X genes are in no module
           "X2\tX3\t1.0\r\n"
           "\r\n")
NETWORK_GENES = 17
NETWORK_EDGES = 14

GENE_LIST = ("Gene\tFC\n"
             "A1\t2.0\nA2\t-1.5\nB1\t1.0\nB2\t3.0\nB3\t0.5\nC1\t1.2\nD1\t0.8\n"
             "MISSING1\t1.0\n"
             "A1\t7.0\n")            # listed twice: the first weight stays

MODULES = {  # number -> (genes, seeds, edges inside)
    20: (["D1", "D2", "D3", "D4", "D5"], {"D1"},
         [("D1", "D2"), ("D2", "D3"), ("D3", "D4"), ("D4", "D5")]),
    3: (["A1", "A2", "A3", "A4"], {"A1", "A2"}, [("A1", "A2"), ("A2", "A3"), ("A3", "A4")]),
    7: (["B1", "B2", "B3"], {"B1", "B2", "B3"}, [("B1", "B2"), ("B2", "B3")]),
    12: (["C1", "C2"], {"C1"}, [("C1", "C2")]),
}
MODULE_ORDER = [20, 3, 7, 12]  # largest first
# By the valid p (here the permutation p; 12 has none), then seeds: the report's order.
EVIDENCE_ORDER = [7, 3, 20, 12]
BETWEEN_EDGES = {("A4", "B1"): (3, 7), ("C2", "D1"): (12, 20)}

SIGNIFICANCE = ("Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\t"
                "permutation_p\tpermutations\n"
                "3\t4\t2\t1.75\t0.3\t0.4\t0.2\t1000\n"
                "7\t3\t3\t1.31\t0.004\t0.016\t0.01\t1000\n"
                "12\t2\t1\t0.87\t0.6\t0.6\tNA\t0\n"
                "20\t5\t1\t2.19\t0.9\t0.9\t0.5\t1000\n")
SIGNIFICANT = [7]

SCAN = ("similarity threshold\tclustered genes\tclustered seed gene numbers\t"
        "largest module size\tseed genes in largest\tsecond largest module size\t"
        "seed gene in 2nd largest\t\n"
        "0.5\t2\t1\t2\t1\t0\t0\t\n0.5\t3\t2\t2\t1\t1\t1\t\n"
        "0.4\t2\t1\t2\t1\t0\t0\t\n0.4\t3\t2\t3\t2\t0\t0\t\n")

# Module 3 has four sets, of which the report and the export show the first three; module 7's
# set has no description.
GENE_SETS = ("Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\t"
             "expected_overlap\tfold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n"
             "3\tSET_A\tfirst\t4\t5\t3\t1.2\t2.5\t0.001\t0.01\tA1,A2,A3\n"
             "3\tSET_B\tsecond\t4\t6\t2\t1.4\t1.43\t0.02\t0.05\tA1,A4\n"
             "3\tSET_C\tthird\t4\t5\t2\t1.2\t1.67\t0.03\t0.06\tA2,A3\n"
             "3\tSET_D\tfourth\t4\t8\t2\t1.9\t1.05\t0.1\t0.2\tA3,A4\n"
             "7\tSET_E\t\t3\t5\t3\t0.9\t3.33\t0.002\t0.01\tB1,B2,B3\n")
TOP_SETS = {3: ["SET_A", "SET_B", "SET_C"], 7: ["SET_E"], 12: [], 20: []}

# The second neighborhood has the smallest scan-adjusted p: the best one.
SIGNIFICANCE_SCAN = ("neighborhood\tthreshold\tmodules\tbest_module\tgenes\tseed_genes\thypergeometric_p\t"
                     "scan_adjusted_p\tpermutations\n"
                     "0.2\t0.5\t3\t3\t4\t2\t0.3\t0.6\t1000\n"
                     "0.1\t0.4\t4\t7\t3\t3\t0.004\t0.03\t1000\n"
                     "0.05\t0.3\t0\t0\t0\t0\t1\t1\t1000\n")


def importance_text():
    genes = sorted(["A1", "A2", "A3", "A4", "B1", "B2", "B3", "C1", "C2", "D1", "D2", "D3",
                    "D4", "D5", "X1", "X2", "X3"])
    return "Gene\tdensity_score\n" + "".join(
        f"{gene}\t{0.5 / (rank + 1):g}\n" for rank, gene in enumerate(genes))


def members_text():
    rows = sorted((gene, number, int(gene in seeds))
                  for number, (genes, seeds, _) in MODULES.items() for gene in genes)
    return "Gene\tModule\tseed_gene\n" + "".join(f"{g}\t{m}\t{s}\n" for g, m, s in rows)


def edges_text():
    return "GeneA\tGeneB\tModule_num\n" + "".join(
        f"{a}\t{b}\t{number}\n" for number, (_, _, edges) in sorted(MODULES.items())
        for a, b in edges)


def clusters_text():
    text = ("The parameters used to generate the following results are : \n"
            "largest module size: 30\nneighborhood: 0.1\nrestart_prob: 0.5\n"
            "diffusion kernel coefficient: 0.01\nModules: \n")
    for number, (genes, seeds, _) in sorted(MODULES.items()):
        text += (f"module {number}\tseed_gene_fraction {len(seeds) / len(genes):g}\t"
                 f"number of genes: {len(genes)}\tgenes:\t" + "\t".join(sorted(genes)) + "\n")
    return text


def write(path, text):
    with open(path, "w", newline="") as out:
        out.write(text)
    return path


def write_run(directory, optional=True):
    """Writes the run into `directory`; `optional` adds the scan, importance, significance,
    neighborhood significance, gene-set, module list and console files. Returns the paths of the two inputs."""
    network = write(os.path.join(directory, "network.tsv"), NETWORK)
    gene_list = write(os.path.join(directory, "gene_list.tsv"), GENE_LIST)
    prefix = os.path.join(directory, JOB)
    write(f"{prefix}_genes_{CLUSTERING}.txt", members_text())
    write(f"{prefix}_modules_{CLUSTERING}.txt", edges_text())
    if optional:
        write(f"{prefix}_clusters_{CLUSTERING}.txt", clusters_text())
        write(f"{prefix}_gene_importance_0.5.txt", importance_text())
        write(f"{prefix}_neighborhood.txt", SCAN)
        write(f"{prefix}_significance_{CLUSTERING}.txt", SIGNIFICANCE)
        write(f"{prefix}_significance_scan_30.txt", SIGNIFICANCE_SCAN)
        write(f"{prefix}_gene_sets_{CLUSTERING}.txt", GENE_SETS)
        write(os.path.join(directory, "console.txt"), "console of the tiny run\n")
    return network, gene_list
