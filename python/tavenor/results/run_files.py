"""A run's files, found by job name and read: what the report and the Cytoscape export show.

find_run_files finds one clustering's result files and the optional ones beside them;
Run_data reads them, with the network and gene list the run was given, read by the program's
own readers so that genes, seeds and edge weights count exactly as in the run.
"""


import glob
import os

import numpy
import scipy.sparse

from .. import _core
from .formats import CLUSTERING, FORMATS, InputError, parse, read_parameter_block
from ..network import read_gene_list, read_network
from .pictures import read_importance, read_modules, read_significance


CONSOLE_FILE = "console.txt"  # the run's saved console output, looked for in the run's folder
TOP_GENE_SETS = 3  # per module, under its picture and in the Cytoscape export


class Run_files:
    """The result files of one clustering of a job, and what the run read."""

    def __init__(self):
        self.job = ""
        self.size = ""
        self.neighborhood = ""
        self.members = None
        self.edges = None
        self.clusters = None  # optional, as are the ones below
        self.importance = None
        self.scan = None
        self.significance = None
        self.significance_scan = None
        self.gene_sets = None
        self.console = None

    def present(self):
        return [p for p in (self.members, self.edges, self.clusters, self.importance, self.scan,
                            self.significance, self.significance_scan, self.gene_sets, self.console) if p]


def find_run_files(job, directory, clustering, importance=None, console=None):
    """Finds DIR/JOB_genes_S_N.txt and its companions.

    A job with several clusterings (runs with other -s or -n) needs `clustering`, given as
    S_N the way the file names end (30_0.1). The importance file is the one named after the
    run's restart probability when several are there.
    """
    files = Run_files()
    files.job = job

    def path(name):
        return os.path.join(directory, name)

    def on_disk(key):
        return glob.glob(os.path.join(glob.escape(directory), FORMATS[key].glob_pattern(job)))

    members = FORMATS["genes"]
    found = {}  # clustering (S_N) -> (membership file, S, N)
    for member_path in on_disk("genes"):
        fields = members.match(os.path.basename(member_path), job=os.path.basename(job))
        if fields:
            found[CLUSTERING.format(**fields)] = (member_path, fields["size"], fields["neighborhood"])
    if not found:
        raise InputError(f"{path(members.clustering_name(job, 'S_N'))}: no such file; is the job name right, "
                         f"and did the run cluster (-C)?")
    if clustering is None:
        if len(found) > 1:
            raise InputError(f"{directory}: job {job} has {len(found)} clusterings "
                             f"({', '.join(sorted(found))}); choose one with --clustering")
        clustering = next(iter(found))
    if clustering not in found:
        raise InputError(f"{path(members.clustering_name(job, clustering))}: no such file; this job's "
                         f"clusterings are {', '.join(sorted(found))}")
    files.members, files.size, files.neighborhood = found[clustering]

    def of_clustering(key):
        return path(FORMATS[key].clustering_name(job, clustering))

    files.edges = of_clustering("modules")
    if not os.path.isfile(files.edges):
        raise InputError(f"{files.edges}: no such file (it belongs with {files.members})")

    def optional(file_path):
        return file_path if os.path.isfile(file_path) else None

    files.clusters = optional(of_clustering("clusters"))
    files.scan = optional(path(FORMATS["neighborhood"].name(job)))
    files.significance = optional(of_clustering("significance"))
    files.significance_scan = optional(path(FORMATS["significance_scan"].name(job, size=files.size)))
    files.gene_sets = optional(of_clustering("gene_sets"))
    files.console = console if console else optional(path(CONSOLE_FILE))
    if importance:
        files.importance = importance
    else:
        scores = sorted(on_disk("gene_importance"))
        restart = None
        if files.clusters:
            restart = dict(read_parameters(files.clusters)).get("restart_prob")
        named = path(FORMATS["gene_importance"].name(job, restart=restart))
        if named in scores:
            files.importance = named
        elif len(scores) == 1:
            files.importance = scores[0]
    return files


def read_parameters(path):
    """The (name, value) pairs of the parameter block that begins JOB_clusters_S_N.txt.

    Only the block is read: the report shows the parameters and does not need the modules.
    """
    return read_parameter_block(path)


class Run_data:
    """Everything the report and the export show, read from one run's files."""

    def __init__(self, files, network_path, gene_list_path, weight_threshold, network=None, gene_list=None,
                 signed_weights=None):
        """network and gene_list, when given, are the run's inputs in memory (a Network, and
        the weights as read_gene_list gives them); the paths then only name them, and
        signed_weights (gene -> weight as listed, sign kept; None without weights) gives the
        direction of change."""
        self.files = files
        self.network_path = network_path
        self.gene_list_path = gene_list_path
        self.network = Network_input(network) if network is not None else read_network_input(network_path)
        self.gene_list = (Gene_list_input(gene_list) if gene_list is not None
                          else read_gene_list_input(gene_list_path, weight_threshold))
        # The weights as listed, sign kept, for the direction of change; None when the list has
        # no weights.
        self.signed_weights = read_signed_weights(gene_list_path) if gene_list is None else signed_weights
        self.modules = read_modules(files.edges, files.members)
        self.parameters = read_parameters(files.clusters) if files.clusters else []
        self.scores = read_importance(files.importance) if files.importance else None
        self.significance = (read_significance(files.significance, self.modules, files.members)
                             if files.significance else None)
        self.significance_scan = (parse("significance_scan", files.significance_scan)
                                  if files.significance_scan else None)
        self.gene_sets = parse("gene_sets", files.gene_sets) if files.gene_sets else None
        # The file lists a module's sets by ascending p: its first three are its top sets.
        self.top_sets = {}
        if self.gene_sets is not None:
            known = {m.number for m in self.modules}
            for line, row in enumerate(self.gene_sets.itertuples(index=False), start=2):
                if row.Module not in known:
                    raise InputError(f"{files.gene_sets}: line {line}: module {row.Module} is not in "
                                     f"{files.members}; are both files from the same run?")
                top = self.top_sets.setdefault(row.Module, [])
                if len(top) < TOP_GENE_SETS:
                    top.append(row)
        self.gene_module = {g: m.number for m in self.modules for g in m.genes}
        self.seeds = {g for m in self.modules for g in m.seeds}
        strange = sorted(g for g in self.gene_module if g not in self.network.genes)
        if strange:
            raise InputError(f"{files.members}: gene '{strange[0]}' is not in {network_path}; "
                             f"is this the network the run used?")

    def clustered_edges(self):
        """Network edges between clustered genes: (a, b, weight, module of a, module of b)."""
        module = self.gene_module
        return [(a, b, weight, module[a], module[b])
                for (a, b), weight in sorted(self.network.edges.items())
                if a in module and b in module]


# ----------------------------------------------------------------------------
# The run's input files, read by the program's own readers: the report and the export count
# genes and seeds and weigh edges exactly as the run did.


class Network_input:
    def __init__(self, network):
        self.handle = network._handle  # the core's network, for the writers in the core
        self.genes = set(network.genes)
        upper = scipy.sparse.triu(network.adjacency, k=1).tocoo()
        names = network.genes
        # (gene, gene) in name order -> weight, as the run kept it
        self.edges = {(names[a], names[b]): float(w) for a, b, w in zip(upper.row, upper.col, upper.data)}


def read_network_input(path):
    try:
        return Network_input(read_network(path))
    except _core.Error as error:
        raise InputError(f"{path}: {error}") from None


class Gene_list_input:
    def __init__(self, weights):
        self.weights = dict(zip(weights.index, weights.to_numpy()))  # gene -> absolute weight
        self.seeds = set(weights.attrs["seeds"])
        self.weighted = bool(numpy.any(weights.to_numpy() != 1.0))


def read_signed_weights(path):
    """gene -> weight as the list gives it, sign kept; None for a list without weights."""
    try:
        weighted, genes, weights = _core.listed_weights(os.fsencode(path))
    except _core.Error as error:
        raise InputError(f"{path}: {error}") from None
    return signed_or_none(genes, weights.tolist()) if weighted else None


def signed_or_none(genes, weights):
    """gene -> weight when some weight is negative (weights with their sign: the direction of
    change is known), else None: a list of positive weights says nothing about direction."""
    if not any(w < 0 for w in weights):
        return None
    signed = {}
    for gene, weight in zip(genes, weights):
        signed.setdefault(gene, float(weight))  # the first line naming a gene keeps its weight
    return signed


def direction_of(weight):
    """"up", "down" or None (no weight, or 0), as the gene table writes it."""
    if weight is None or weight == 0:
        return None
    return "up" if weight > 0 else "down"


def read_gene_list_input(path, weight_threshold=None):
    """`weight_threshold` is the run's -w; None when the run had none."""
    try:
        return Gene_list_input(read_gene_list(path, weight_threshold))
    except _core.Error as error:
        raise InputError(f"{path}: {error}") from None
