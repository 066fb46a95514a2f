"""The clustering's steps: the modules (-C) and the neighborhood scan (-P)."""

import io
import os
import tempfile
from typing import List, Optional

import numpy
import pandas

from . import _core
from . import genes
from ._checks import (Genes, PathLike, Scores, beta_of, check_kernel, check_level, check_network, check_number,
                      check_path, check_size, missing_seeds_text, scores_in_order, seed_names, shown)
from .kernel import Kernel
from .enrichment import _enrichment
from .network import Network
from .results import formats, pictures
from .results.readers import ModuleFiles, tidy_edges, tidy_membership, tidy_modules, tidy_scan
from .results.writers import job_prefix, write_output

__all__ = ["cluster", "Clustering", "scan", "Scan"]


class Scan:
    """The neighborhood scan: `summary` has one row per threshold (the state when the scan
    leaves it), indexed by threshold; `rows` has every row of the neighborhood file, one per
    threshold and placed gene, in the scan's order (strictest threshold first). `write`
    writes the neighborhood file as the program does."""

    def __init__(self, summary, rows, text):
        self.summary, self.rows, self._text = summary, rows, text

    def __iter__(self):
        return iter((self.summary, self.rows))

    def __repr__(self):
        return f"<tavenor.Scan: {len(self.summary)} thresholds, {len(self.rows)} rows>"

    def write(self, job, folder="."):
        """Writes JOB_neighborhood.txt byte for byte as -P does; returns its path."""
        return write_output("neighborhood", job, folder, self._text)

    def draw(self, job="python"):
        """The picture of ``tavenor-plot neighborhood`` of this scan, as a matplotlib figure.

        Examples
        --------
        >>> figure = tavenor.scan(network, kernel, scores, weights, level=1).draw()
        >>> len(figure.axes)
        3
        """
        import matplotlib.pyplot as pyplot  # the caller's backend, inline in a notebook
        with tempfile.TemporaryDirectory(prefix="tavenor-scan-") as folder:
            blocks = pictures.read_neighborhood(self.write(job, folder))
        return pictures.neighborhood_figure(pyplot, blocks, job)


class Clustering:
    """The modules of one clustering, as the -C step finds them (single-gene modules dropped).

    Tables are tidy: indexed by module or gene, snake_case columns, members as lists. The
    files keep their own layout: `write` writes them byte for byte as the program does, and
    `file_tables` gives them as tavenor.read_modules reads them.

    Attributes
    ----------
    membership : pandas.Series
        The module of every clustered gene, indexed by gene (in gene order), named "module".
    modules : pandas.DataFrame
        One row per module, indexed by module (ascending): genes (the count), seed_genes,
        seed_gene_fraction (exact) and members (a list of names, in gene order).
    edges : pandas.DataFrame
        The network edges within modules: gene_a, gene_b, module.
    seeds : list of str
        The seed genes in the network.

    Examples
    --------
    >>> clustering = tavenor.cluster(network, kernel, scores, weights, size=30)
    >>> clustering.modules.columns.tolist()
    ['genes', 'seed_genes', 'seed_gene_fraction', 'members']
    >>> clustering.membership.name
    'module'
    """

    def __init__(self, network, handle, seeds, size, neighborhood, restart, beta):
        self._network = network
        self._handle = handle
        self._seeds = seeds
        self.size = size
        self.neighborhood = neighborhood
        self._restart = restart
        self._beta = beta
        self._texts = None

    def __len__(self):
        return self._handle.count

    def __repr__(self):
        return f"<tavenor.Clustering: {len(self)} modules at neighborhood {self.neighborhood:g}, size {self.size:g}>"

    def _text(self, which):
        if self._texts is None:
            # The numbers of the module list file's block do not change the tables read from it.
            self._texts = _core.module_texts(self._network._handle, self._handle, self._seeds, self.size,
                                             self.neighborhood, self._parameter(None, "restart"),
                                             self._parameter(None, "beta"))
        return self._texts[which].decode("utf-8", "surrogateescape")

    def _parameter(self, value, name):
        if value is not None:
            return check_number(value, name, 0, 1 if name == "restart" else numpy.inf, high_open=name != "restart")
        value = getattr(self, "_" + name)
        # The module list file names these; without them it could not say what the run was.
        return float("nan") if value is None else float(value)

    @property
    def seeds(self):
        return [seed.decode("utf-8", "surrogateescape") for seed in self._seeds]

    def file_tables(self):
        """The three -C files' tables, as tavenor.read_modules reads them from the files."""
        return ModuleFiles(formats.parse("modules", io.StringIO(self._text(0)), "module edges"),
                                   formats.parse("clusters", io.StringIO(self._text(1)), "module list"),
                                   formats.parse("genes", io.StringIO(self._text(2)), "gene membership"))

    @property
    def membership(self):
        return tidy_membership(formats.parse("genes", io.StringIO(self._text(2)), "gene membership"))

    @property
    def modules(self):
        return tidy_modules(self.membership, set(self.seeds))

    @property
    def edges(self):
        return tidy_edges(formats.parse("modules", io.StringIO(self._text(0)), "module edges"))

    def to_networkx(self) -> "networkx.Graph":
        """The network as a networkx.Graph, each node's "module" (0 for a gene in no module)
        and "seed" attributes set, the weights under "weight".

        Examples
        --------
        >>> graph = clustering.to_networkx()
        >>> graph.nodes[clustering.membership.index[0]]["module"] == clustering.membership.iloc[0]
        True
        """
        graph = self._network.to_networkx()
        membership = self.membership.to_dict()
        seeds = set(self.seeds)
        for node, data in graph.nodes(data=True):
            data["module"] = int(membership.get(node, 0))
            data["seed"] = node in seeds
        return graph

    def subgraph(self, module: int) -> "networkx.Graph":
        """The module's genes and the network edges between them, as a networkx.Graph.

        Examples
        --------
        >>> module = clustering.modules.index[0]
        >>> sorted(clustering.subgraph(module).nodes) == clustering.modules.loc[module, "members"]
        True
        """
        members = self._members(module)
        return self.to_networkx().subgraph(members).copy()

    def _members(self, module):
        modules = self.modules
        if module not in modules.index:
            raise KeyError(f"no module {module!r}: the modules are {genes.some(modules.index.tolist())}")
        return modules.loc[module, "members"]

    def draw(self, module: int, ax=None) -> "matplotlib.figure.Figure":
        """A matplotlib figure of the module: its genes (seeds in red) and the edges between them.

        Examples
        --------
        >>> figure = clustering.draw(clustering.modules.index[0])
        """
        import matplotlib.pyplot as pyplot
        import networkx
        graph = self.subgraph(module)
        if ax is None:
            figure, ax = pyplot.subplots(figsize=(6, 6))
        else:
            figure = ax.figure
        layout = networkx.spring_layout(graph, seed=1)
        colours = ["#d62728" if graph.nodes[g]["seed"] else "#9ecae1" for g in graph.nodes]
        networkx.draw_networkx(graph, layout, ax=ax, node_color=colours, node_size=300, font_size=7)
        seeds = sum(1 for g in graph.nodes if graph.nodes[g]["seed"])
        ax.set_title(f"module {module}: {graph.number_of_nodes()} genes, {seeds} seeds")
        ax.set_axis_off()
        return figure

    def write(self, job: str, folder: PathLike = ".", restart: Optional[float] = None,
              beta: Optional[float] = None) -> List[str]:
        """Writes the three -C files, byte for byte as the program writes them.

        Parameters
        ----------
        job : str
            The job name that begins the file names.
        folder : str or os.PathLike
            Where the files go.
        restart, beta : float, optional
            The restart probability and kernel coefficient the module list file names;
            by default those the importance and the kernel were computed with.

        Returns
        -------
        list of str
            The paths of the module edge, module list and gene membership files.

        Raises
        ------
        tavenor.Error
            When a file cannot be written whole (it is then removed), or the restart
            probability or kernel coefficient is not known.
        """
        restart = self._parameter(restart, "restart")
        beta = self._parameter(beta, "beta")
        for value, name in ((restart, "restart"), (beta, "beta")):
            if numpy.isnan(value):
                raise _core.Error(f"the module list file names the {name} the run used: give {name}=")
        prefix = os.path.join(check_path(folder, "folder"), str(job))
        encoded = prefix.encode("utf-8", "surrogateescape")
        paths = _core.write_module_files(encoded, self._network._handle, self._handle, self._seeds, self.size,
                                         self.neighborhood, restart, beta)
        # Each name is the prefix and what the program's table adds after it; the prefix is
        # given back as the caller spelt it.
        return [prefix + path[len(encoded):].decode("utf-8", "surrogateescape") for path in paths]

    def write_all(self, job, folder=".", kernel=None, importance=None, scan=None, significance=None, gene_sets=None,
                  gene_set_sizes=(5, 500), restart=None, beta=None, kernel_format="text"):
        """Writes every file the program writes for the steps given, byte for byte as it does.

        The seed file and the three module files always; the kernel file (-D) for `kernel`,
        the importance file (-G) for `importance`, the neighborhood file (-P) for `scan`,
        the significance files (--permutations) for `significance` and the gene-set file
        (--gene_sets) for `gene_sets`. A run with -P scans and clusters the kernel as re-read
        from its file: to match it, scan and cluster ``diffusion_kernel(..., rounded=True)``
        and give that kernel here, which writes the same file (once).

        Parameters
        ----------
        job, folder
            As for write.
        kernel : tavenor.Kernel, optional
            Written once (-D); `diffusion_kernel(..., rounded=True)` gives the same file.
        importance : pandas.Series, optional
        scan : Scan, optional
        significance : Significance, optional
        gene_sets : GeneSets, path or dict, optional
        gene_set_sizes : (int, int)
            --gene_set_sizes.
        restart, beta : float, optional
            As for write.
        kernel_format : {"text", "npy"}
            --kernel_file_format: the kernel as six-digit text, or as a NumPy .npy of the values
            that text reads back as (with its genes file beside it), which the program, numpy
            and R read without parsing.

        Returns
        -------
        list of str
            The paths written, in the order the program writes them.

        Examples
        --------
        >>> paths = clustering.write_all("job", folder, kernel=kernel, importance=scores)
        >>> [os.path.basename(path) for path in paths][:3]
        ['job_seed_genes_not_in_network.txt', 'job_diffusion_kernel_0.01.txt', 'job_gene_importance_0.5.txt']
        """
        if not isinstance(kernel_format, str) or kernel_format not in ("text", "npy"):
            raise ValueError(f'kernel_format must be "text" or "npy", not {shown(kernel_format)}')
        if isinstance(gene_set_sizes, (str, bytes)) or not hasattr(gene_set_sizes, "__len__") \
                or len(gene_set_sizes) != 2:
            raise TypeError(f"gene_set_sizes must be two whole numbers (MIN, MAX), not {shown(gene_set_sizes)}")
        restart = self._parameter(restart, "restart")
        beta = self._parameter(beta, "beta")
        if kernel is not None and numpy.isnan(beta):
            beta = self._parameter(beta_of(kernel), "beta")
        if importance is not None and numpy.isnan(restart) and isinstance(importance, pandas.Series):
            restart = self._parameter(importance.attrs.get("restart"), "restart")
        paths = [write_output("seed_genes", job, folder, self._seed_file)]
        prefix, encoded = job_prefix(job, folder)
        if kernel is not None:
            if numpy.isnan(beta):
                raise _core.Error("the kernel file's name holds the beta the kernel was computed with: give beta=")
            kernel = check_kernel(self._network, kernel)
            for path in _core.write_kernel_file(encoded, kernel, self._network._handle, beta, kernel_format):
                paths.append(prefix + path[len(encoded):].decode("utf-8", "surrogateescape"))
        if importance is not None:
            if numpy.isnan(restart):
                raise _core.Error("the importance file's name holds the restart the scores were computed with: "
                                  "give restart=")
            text = _core.importance_text(self._network._handle, scores_in_order(self._network, importance))
            paths.append(write_output("gene_importance", job, folder, text, restart=restart))
        if scan is not None:
            paths.append(scan.write(job, folder))
        paths += self.write(job, folder, restart, beta)
        if significance is not None:
            paths += significance.write(job, folder)
        if gene_sets is not None:
            _, text = _enrichment(self, gene_sets, gene_set_sizes[0], gene_set_sizes[1], 0.25, None)
            paths.append(write_output("gene_sets", job, folder, text, self.size, self.neighborhood))
        return paths


def cluster(network: Network, kernel: Kernel, importance: Scores, seeds: Genes, neighborhood: float = 0.1,
            size: float = 0, genes=None) -> "Clustering":
    """Clusters the genes into modules by the greedy merge over the kernel (the -C step).

    Parameters
    ----------
    network : Network
    kernel : tavenor.Kernel, or a float64 array with genes=
        The diffusion kernel, as diffusion_kernel or read_kernel_file give it, read by its
        genes' names: in the network's order it is read where it lies, memory-mapped or not
        (only an array whose values are not contiguous, a strided view say, is copied, another
        8 n^2 bytes); in another order of the same genes it is re-ordered (a copy); with other
        genes it is refused, the first mismatch named. A DataFrame is read by its index and
        columns.
    importance : pandas.Series by gene, or a float array with genes=
        A score for every network gene; genes are taken in descending score.
    seeds : genes in any form of tavenor.genes, or a Series from read_gene_list
        The seed genes (a Series from read_gene_list gives its seeds); names outside the
        network are left out with an InputWarning that counts them as the program does.
    neighborhood : float
        The neighborhood (-n), above 0 and below 1; 0.1 is also what -C uses without -n.
    size : float
        Stop when the largest module reaches this size (-s); 0 for no stop.
    genes : sequence of names, optional
        The genes of a kernel or scores given as bare arrays (rows and values in that order).

    Returns
    -------
    Clustering

    Raises
    ------
    tavenor.Error
        No seed gene in the network (the program's message).
    ValueError, TypeError
        Arguments of the wrong form, shape, type or range, each named.

    Examples
    --------
    >>> modules = tavenor.cluster(network, kernel, scores, weights, neighborhood=0.1, size=30)
    >>> modules.modules.index.name, len(modules) > 0
    ('module', True)
    """
    network = check_network(network)
    neighborhood = check_number(neighborhood, "neighborhood", 0, 1)
    size = check_size(size)
    kernel = check_kernel(network, kernel, genes)
    values = scores_in_order(network, importance, given=genes)
    chosen = seed_names(network, seeds)
    handle = _core.cluster(network._handle, kernel, values, neighborhood, size)
    restart = importance.attrs.get("restart") if isinstance(importance, pandas.Series) else None
    clustering = Clustering(network, handle, chosen, size, neighborhood, restart, beta_of(kernel))
    clustering._seed_file = missing_seeds_text(network, seeds)
    return clustering


def scan(network: Network, kernel: Kernel, importance: Scores, seeds: Genes, level: int = 1, genes=None) -> Scan:
    """The neighborhood scan (the -P step): one block of rows per similarity threshold.

    Parameters
    ----------
    network, kernel, importance, seeds, genes
        As for cluster.
    level : {1, 2, 3, 4}
        The search level (-P): 6, 15, 30 or 99 thresholds.

    Returns
    -------
    Scan
        .summary, one row per threshold (indexed by threshold), and .rows, the neighborhood
        file's rows (one per threshold and placed gene, in the scan's order), with the
        columns threshold, clustered_genes, clustered_seed_genes, largest_module_genes,
        largest_module_seed_genes, second_module_genes, second_module_seed_genes.

    Examples
    --------
    >>> found = tavenor.scan(network, kernel, scores, weights, level=1)
    >>> len(found.summary), found.summary.index.name
    (6, 'threshold')

    Raises
    ------
    tavenor.Error, ValueError
        As for cluster; ValueError for another level.
    KeyboardInterrupt
        On Ctrl-C.
    """
    network = check_network(network)
    kernel = check_kernel(network, kernel, genes)
    values = scores_in_order(network, importance, given=genes)
    level = check_level(level, "level")
    text = _core.neighborhood_text(network._handle, kernel, values, seed_names(network, seeds), level)
    rows = tidy_scan(formats.parse("neighborhood", io.StringIO(text), "neighborhood scan"))
    summary = rows.groupby("threshold", sort=False).last()
    return Scan(summary, rows, text)
