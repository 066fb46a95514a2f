"""The program's steps on objects in memory: kernel, importance, clustering, scan, significance."""

import io
import os
import warnings
import weakref
from typing import Any, List, Mapping, Optional, Sequence, Union

import numpy
import pandas
import scipy.sparse

from . import _core
from . import formats
from . import genes
from .network import Network

IMPROPER_WALK = _core.improper_walk_message.rstrip("\n")

# What the functions take: genes (names, or weights by name) and scores by gene; see tavenor.genes.
Genes = Union[Sequence[Any], numpy.ndarray, pandas.Index, pandas.Series, pandas.DataFrame, Mapping[Any, float]]
Scores = Union[pandas.Series, numpy.ndarray, Mapping[str, float]]
PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["diffusion_kernel", "importance", "cluster", "Clustering", "scan", "Scan", "significance", "Significance"]


def _network(network):
    if not isinstance(network, Network):
        raise TypeError(f"network must be a tavenor.Network, not {type(network).__name__}")
    return network


def _weights(network, weights, what="weights"):
    """Initial weights (the absolute value, as the gene list reader takes) in gene order, 0 for
    network genes not given; a float array of one value per gene is taken in gene order."""
    n = len(network.genes)
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f" and weights.shape == (n,):
        return numpy.abs(_finite(weights, network.genes, what))
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f":
        raise ValueError(f"{what}: an array of numbers holds one weight per network gene in gene order, "
                         f"shape ({n},), not {weights.shape}; weights of some genes go in a Series indexed by name")
    names, values = genes.first_of_each(*genes.genes_and_weights(weights, what))
    values = numpy.ones(len(names)) if values is None else numpy.abs(values)
    index = network._gene_index()
    kept = set(genes.in_network(network, names, what, stacklevel=4))
    array = numpy.zeros(n)
    for name, value in zip(names, values):
        if name in kept:
            array[index[name]] = value
    return array


def _finite(values, names, what):
    bad = ~numpy.isfinite(values)
    if bad.any():
        shown = [names[i] for i in numpy.flatnonzero(bad)]
        raise ValueError(f"{what}: {len(shown)} gene{'s have' if len(shown) != 1 else ' has'} no finite value "
                         f"(NaN or inf): {genes.some(shown)}")
    return values


def _scores(network, scores, what="importance"):
    """A score for every network gene, in gene order."""
    n = len(network.genes)
    if isinstance(scores, numpy.ndarray) and scores.dtype.kind == "f" and scores.shape == (n,):
        return _finite(numpy.ascontiguousarray(scores, dtype=numpy.float64), network.genes, what)
    if isinstance(scores, dict):
        scores = pandas.Series(scores, dtype=numpy.float64)
    if not isinstance(scores, pandas.Series) or not genes._numeric(scores):
        raise TypeError(f"{what}: one score per network gene, as a Series indexed by gene (what "
                        f"tavenor.importance returns) or a float array of {n} values in gene order")
    names = genes.gene_names(scores.index.tolist(), what)
    by_name = pandas.Series(scores.to_numpy(dtype=numpy.float64), index=names)
    by_name = by_name[~by_name.index.duplicated()]
    index = network._gene_index()
    other = [name for name in by_name.index if name not in index]
    if other:
        warnings.warn(f"{what}: {len(other)} of the scored genes are not in the network and are skipped: "
                      f"{genes.some(other)}", genes.InputWarning, stacklevel=3)
    aligned = by_name.reindex(network.genes)
    absent = aligned.index[aligned.isna().to_numpy() & ~pandas.Index(network.genes).isin(by_name.index)]
    if len(absent):
        raise ValueError(f"{what}: no score for {len(absent)} of the {n} network genes: {genes.some(absent)}")
    return _finite(aligned.to_numpy(dtype=numpy.float64), network.genes, what)


def _seeds(network, seeds):
    """The seed names in the network, encoded for the core."""
    if isinstance(seeds, pandas.Series) and "seeds" in seeds.attrs:
        seeds = list(seeds.attrs["seeds"])
    names, _ = genes.genes_and_weights(seeds, "seeds")
    names, _ = genes.first_of_each(names, None)
    kept = genes.in_network(network, names, "seeds", stacklevel=4)
    return [name.encode("utf-8", "surrogateescape") for name in kept]


def _missing_seeds(network, seeds):
    """The seed file's text: the seeds outside the network, one a line in gene order."""
    if isinstance(seeds, pandas.Series) and "seeds" in seeds.attrs:
        seeds = list(seeds.attrs["seeds"])
    names, _ = genes.genes_and_weights(seeds, "seeds")
    index = network._gene_index()
    missing = sorted({name.encode("utf-8", "surrogateescape") for name in names if name not in index})
    return b"".join(name + b"\n" for name in missing)


def _kernel(network, kernel):
    """The kernel as the core takes it, or a short error that never prints it."""
    n = len(network.genes)
    if isinstance(kernel, pandas.DataFrame):
        raise TypeError("the kernel is a DataFrame: give a numpy array with rows and columns in network.genes "
                        "order, e.g. frame.loc[network.genes, network.genes].to_numpy()")
    if scipy.sparse.issparse(kernel):
        raise TypeError("the kernel is a sparse matrix: the clustering needs the whole n x n kernel "
                        "(kernel.toarray(), or tavenor.diffusion_kernel)")
    if not isinstance(kernel, numpy.ndarray):
        raise TypeError(f"the kernel must be a numpy array of {n} x {n} float64 values, not {type(kernel).__name__}")
    if kernel.ndim != 2 or kernel.shape != (n, n):
        raise ValueError(f"the kernel must be a {n} x {n} matrix of numbers, one row and column per network gene, "
                         f"not of shape {kernel.shape}")
    if kernel.dtype != numpy.float64:
        raise TypeError(f"the kernel must hold float64 values, not {kernel.dtype}: the clustering compares them "
                        "exactly, and rounded ones give other modules (kernel.astype('float64') converts it)")
    return kernel


def _check_number(value, name, low, high, low_open=True, high_open=True):
    value = float(value)
    above = value > low if low_open else value >= low
    below = value < high if high_open else value <= high
    if not (above and below):
        raise ValueError(f"{name} must be {'above' if low_open else 'at least'} {low} and "
                         f"{'below' if high_open else 'at most'} {high}, not {value}")
    return value


def _level(level, name):
    if isinstance(level, bool) or not isinstance(level, (int, numpy.integer)) or level not in (1, 2, 3, 4):
        raise ValueError(f"{name} must be 1, 2, 3 or 4, not {level!r}")
    return int(level)


# The neighborhood file's columns, by the names the other tables use for the same things.
SCAN_COLUMNS = {"similarity threshold": "threshold", "clustered genes": "clustered_genes",
                "clustered seed gene numbers": "clustered_seed_genes", "largest module size": "largest_module_genes",
                "seed genes in largest": "largest_module_seed_genes",
                "second largest module size": "second_module_genes",
                "seed gene in 2nd largest": "second_module_seed_genes"}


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
        return _write_output("neighborhood", job, folder, self._text)

    def draw(self, job="python"):
        """The picture of ``tavenor-plot neighborhood`` of this scan, as a matplotlib figure.

        Examples
        --------
        >>> figure = tavenor.scan(network, kernel, scores, weights, level=1).draw()
        >>> len(figure.axes)
        3
        """
        import tempfile
        import matplotlib.pyplot as pyplot  # the caller's backend, inline in a notebook
        from . import pictures
        with tempfile.TemporaryDirectory(prefix="tavenor-scan-") as folder:
            blocks = pictures.read_neighborhood(self.write(job, folder))
        return pictures.neighborhood_figure(pyplot, blocks, job)


class Significance:
    """Module significance: `modules` indexed by module; `scan` (with scan_level only, else
    None) indexed by neighborhood, with each neighborhood's scan-adjusted p. `neighborhood`
    and `size` are those of the modules (with neighborhood="auto" the chosen ones, and
    `choice` the program's line saying why; else None). `write` writes the program's files."""

    def __init__(self, modules, scan, texts, size, neighborhood):
        self.modules, self.scan = modules, scan
        self._texts, self._size, self._neighborhood = texts, size, neighborhood
        self.neighborhood, self.size = neighborhood, size
        self.choice = None

    def __iter__(self):
        return iter((self.modules, self.scan))

    def __repr__(self):
        return (f"<tavenor.Significance: {len(self.modules)} modules"
                f"{f', {len(self.scan)} neighborhoods' if self.scan is not None else ''}>")

    def write(self, job, folder="."):
        """Writes the significance file (and, with a scan, the neighborhood significance file)
        byte for byte as the program does; returns their paths."""
        paths = [_write_output("significance", job, folder, self._texts[0], self._size, self._neighborhood)]
        if self.scan is not None:
            paths.append(_write_output("significance_scan", job, folder, self._texts[1], self._size,
                                       self._neighborhood))
        return paths


def _prefix(job, folder):
    prefix = os.path.join(os.fsdecode(os.fspath(folder)), str(job))
    return prefix, prefix.encode("utf-8", "surrogateescape")


def _write_output(key, job, folder, text, size=0.0, neighborhood=0.1, restart=0.5, beta=0.01):
    prefix, encoded = _prefix(job, folder)
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    path = _core.write_output(key, encoded, text, float(size), float(neighborhood), float(restart), float(beta))
    return prefix + path[len(encoded):].decode("utf-8", "surrogateescape")


def diffusion_kernel(network: Network, beta: float = 0.01, method: str = "auto") -> numpy.ndarray:
    """The diffusion kernel exp(-beta L) of the network, L its weighted Laplacian (the -D step).

    Parameters
    ----------
    network : Network
    beta : float
        The kernel coefficient (-d), above 0.
    method : {"auto", "expansion", "dense"}
        "auto" takes the faster path as the program does; the two agree to rounding.

    Returns
    -------
    numpy.ndarray, shape (n, n), float64
        Row and column i belong to ``network.genes[i]``. The array owns the buffer the core
        computed (no copy is made); passing it back to cluster, scan or significance
        passes that buffer again. Needs 8 n^2 bytes (3.2 GB at 20,000 genes).

    Raises
    ------
    tavenor.Error
        When the kernel cannot be computed (the program's message).
    MemoryError
        When the matrices do not fit; the message gives the sizes.
    KeyboardInterrupt
        On Ctrl-C, within about a second.

    Examples
    --------
    >>> kernel = tavenor.diffusion_kernel(network, beta=0.01)
    >>> kernel.shape == (len(network.genes), len(network.genes)), kernel.dtype
    (True, dtype('float64'))
    """
    network = _network(network)
    beta = _check_number(beta, "beta", 0, numpy.inf)
    return _remember_beta(_core.diffusion_kernel(network._handle, beta, str(method)), beta)


def importance(network: Network, weights: Genes, restart: float = 0.5) -> pandas.Series:
    """Gene importance by random walk with restart from the weighted genes (the -G step).

    Parameters
    ----------
    network : Network
    weights : genes in any form of tavenor.genes, or a float array of shape (n,)
        Initial weight per gene (the absolute value is used; 1 for genes given without
        weights); listed genes outside the network are left out with an InputWarning that
        counts them as the program does, network genes not listed weigh 0. A float array of
        one value per network gene is taken in gene order.
    restart : float
        Restart probability (-r), above 0 and at most 1.

    Returns
    -------
    pandas.Series
        The score of every network gene, indexed by gene in gene order, float64; its
        ``.attrs["restart"]`` records `restart`.

    Raises
    ------
    tavenor.Error
        When the walk has no proper solution (the program's message), or no listed gene is
        in the network.
    ValueError, TypeError
        Genes in no accepted form, NaN or infinite weights.

    Examples
    --------
    >>> scores = tavenor.importance(network, {"FAM38": 2.0, "COL58A": -1.5})
    >>> scores.index.name, scores.name, len(scores) == len(network.genes)
    ('gene', 'importance', True)
    """
    network = _network(network)
    restart = _check_number(restart, "restart", 0, 1, high_open=False)
    initial = _weights(network, weights)
    if not (initial > 0).any():
        raise _core.Error(f"{IMPROPER_WALK} (every network gene weighs 0)")
    scores = _core.importance(network._handle, initial, restart)
    series = pandas.Series(scores, index=pandas.Index(network.genes, name="gene"), name="importance")
    series.attrs["restart"] = restart
    return series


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
        value = value if value is not None else getattr(self, "_" + name)
        # The module list file names these; without them it could not say what the run was.
        return float("nan") if value is None else float(value)

    @property
    def seeds(self):
        return [seed.decode("utf-8", "surrogateescape") for seed in self._seeds]

    def file_tables(self):
        """The three -C files' tables, as tavenor.read_modules reads them from the files."""
        return formats.ModuleFiles(formats.parse("modules", io.StringIO(self._text(0)), "module edges"),
                                   formats.parse("clusters", io.StringIO(self._text(1)), "module list"),
                                   formats.parse("genes", io.StringIO(self._text(2)), "gene membership"))

    @property
    def membership(self):
        table = formats.parse("genes", io.StringIO(self._text(2)), "gene membership")
        return pandas.Series(table["Module"].to_numpy(), index=pandas.Index(table["Gene"].tolist(), name="gene"),
                             name="module")

    @property
    def modules(self):
        membership = self.membership
        seeds = set(self.seeds)
        members = {}
        for gene, module in zip(membership.index.tolist(), membership.tolist()):
            members.setdefault(module, []).append(gene)
        numbers = sorted(members)
        genes_in = [len(members[m]) for m in numbers]
        seed_in = [sum(1 for g in members[m] if g in seeds) for m in numbers]
        return pandas.DataFrame({"genes": numpy.array(genes_in, dtype=numpy.int64),
                                 "seed_genes": numpy.array(seed_in, dtype=numpy.int64),
                                 "seed_gene_fraction": numpy.array(seed_in, dtype=float) / numpy.maximum(genes_in, 1),
                                 "members": [members[m] for m in numbers]},
                                index=pandas.Index(numbers, name="module", dtype=numpy.int64))

    @property
    def edges(self):
        table = formats.parse("modules", io.StringIO(self._text(0)), "module edges")
        return table.rename(columns={"GeneA": "gene_a", "GeneB": "gene_b", "Module_num": "module"})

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
        prefix = os.path.join(os.fsdecode(os.fspath(folder)), str(job))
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
        (--gene_sets) for `gene_sets`. A run with -P clusters the kernel as re-read from its
        file: to match it, cluster ``read_kernel_file`` of the kernel file written first.

        Parameters
        ----------
        job, folder
            As for write.
        kernel : numpy.ndarray, optional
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
        from .enrichment import _enrichment
        restart = self._parameter(restart, "restart")
        beta = self._parameter(beta, "beta")
        if kernel is not None and numpy.isnan(beta):
            beta = self._parameter(_beta_of(kernel), "beta")
        if importance is not None and numpy.isnan(restart) and isinstance(importance, pandas.Series):
            restart = self._parameter(importance.attrs.get("restart"), "restart")
        paths = [_write_output("seed_genes", job, folder, self._seed_file)]
        prefix, encoded = _prefix(job, folder)
        if kernel is not None:
            if numpy.isnan(beta):
                raise _core.Error("the kernel file's name holds the beta the kernel was computed with: give beta=")
            kernel = _kernel(self._network, kernel)
            for path in _core.write_kernel_file(encoded, kernel, self._network._handle, beta, kernel_format):
                paths.append(prefix + path[len(encoded):].decode("utf-8", "surrogateescape"))
        if importance is not None:
            if numpy.isnan(restart):
                raise _core.Error("the importance file's name holds the restart the scores were computed with: "
                                  "give restart=")
            text = _core.importance_text(self._network._handle, _scores(self._network, importance))
            paths.append(_write_output("gene_importance", job, folder, text, restart=restart))
        if scan is not None:
            paths.append(scan.write(job, folder))
        paths += self.write(job, folder, restart, beta)
        if significance is not None:
            paths += significance.write(job, folder)
        if gene_sets is not None:
            _, text = _enrichment(self, gene_sets, gene_set_sizes[0], gene_set_sizes[1], 0.25, None)
            paths.append(_write_output("gene_sets", job, folder, text, self.size, self.neighborhood))
        return paths


# The coefficient each kernel computed here was made with (a plain array cannot carry it), by
# buffer address while the array lives; the module list file names it.
_kernel_betas = {}


def _remember_beta(kernel, beta):
    address = kernel.__array_interface__["data"][0]
    _kernel_betas[address] = (weakref.ref(kernel), beta)
    weakref.finalize(kernel, _kernel_betas.pop, address, None)
    return kernel


def _beta_of(kernel):
    if not isinstance(kernel, numpy.ndarray):
        return None
    entry = _kernel_betas.get(kernel.__array_interface__["data"][0])
    return entry[1] if entry is not None and entry[0]() is not None else None


def cluster(network: Network, kernel: numpy.ndarray, importance: Scores, seeds: Genes, neighborhood: float = 0.1,
            size: float = 0) -> "Clustering":
    """Clusters the genes into modules by the greedy merge over the kernel (the -C step).

    Parameters
    ----------
    network : Network
    kernel : numpy.ndarray of float64, shape (n, n)
        The diffusion kernel, as diffusion_kernel or read_kernel_file give it, or any C- or
        Fortran-ordered array of it, memory-mapped or not: read where it lies (only an array
        whose values are not contiguous, a strided view say, is copied, another 8 n^2 bytes).
    importance : pandas.Series by gene, or a float array of shape (n,) in gene order
        A score for every network gene; genes are taken in descending score.
    seeds : genes in any form of tavenor.genes, or a Series from read_gene_list
        The seed genes (a Series from read_gene_list gives its seeds); names outside the
        network are left out with an InputWarning that counts them as the program does.
    neighborhood : float
        The neighborhood (-n), above 0 and below 1; 0.1 is also what -C uses without -n.
    size : float
        Stop when the largest module reaches this size (-s); 0 for no stop.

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
    network = _network(network)
    neighborhood = _check_number(neighborhood, "neighborhood", 0, 1)
    size = float(size)
    if not size >= 0 or numpy.isinf(size):
        raise ValueError(f"size must be a number of 0 or more, not {size}")
    kernel = _kernel(network, kernel)
    values = _scores(network, importance)
    seed_names = _seeds(network, seeds)
    handle = _core.cluster(network._handle, kernel, values, neighborhood, size)
    restart = importance.attrs.get("restart") if isinstance(importance, pandas.Series) else None
    clustering = Clustering(network, handle, seed_names, size, neighborhood, restart, _beta_of(kernel))
    clustering._seed_file = _missing_seeds(network, seeds)
    return clustering


def scan(network: Network, kernel: numpy.ndarray, importance: Scores, seeds: Genes, level: int = 1) -> Scan:
    """The neighborhood scan (the -P step): one block of rows per similarity threshold.

    Parameters
    ----------
    network, kernel, importance, seeds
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
    network = _network(network)
    kernel = _kernel(network, kernel)
    values = _scores(network, importance)
    level = _level(level, "level")
    text = _core.neighborhood_text(network._handle, kernel, values, _seeds(network, seeds), level)
    rows = formats.parse("neighborhood", io.StringIO(text), "neighborhood scan").rename(columns=SCAN_COLUMNS)
    summary = rows.groupby("threshold", sort=False).last()
    return Scan(summary, rows, text)


def _sizes(sizes):
    """--sizes as the program takes them: whole numbers of 1 or more, no two equal, ascending."""
    if sizes is None:
        return []
    if isinstance(sizes, (str, bytes)) or not hasattr(sizes, "__iter__"):
        raise TypeError(f"sizes must be a sequence of whole numbers, not {type(sizes).__name__}")
    values = []
    for size in sizes:
        if isinstance(size, bool) or not float(size).is_integer() or not 1 <= float(size) <= 2 ** 53:
            raise ValueError(f"sizes must be whole numbers of 1 or more, not {size!r}")
        values.append(float(size))
    if not values or len(set(values)) != len(values):
        raise ValueError(f"sizes must hold at least one size and no two equal, not {list(sizes)!r}")
    return sorted(values)


def significance(network: Network, kernel: numpy.ndarray, weights: Genes, seeds: Genes,
                 neighborhood: Union[float, str] = 0.1, size: float = 0, permutations: int = 1000,
                 random_seed: int = 1, restart: float = 0.5, scan_level: Optional[int] = None,
                 sizes: Optional[Sequence[int]] = None) -> Significance:
    """Module significance (-C with --permutations): is a module's seed count more than chance?

    The importance and the clustering are computed from `weights` as -G and -C do, then
    repeated for every permutation of the weights within degree bins.

    Parameters
    ----------
    network, kernel, seeds
        As for cluster.
    weights : pandas.Series, mapping or array of shape (n,)
        The initial gene weights, as for importance (not the importance scores).
    neighborhood : float or "auto"
        As for cluster; "auto" (-n auto, needs scan_level) lets the permutations choose it:
        the scanned neighborhood with the smallest scan-adjusted p, ties to the one whose best
        module has the smallest hypergeometric p, then to the tightest. The modules are those of
        cluster at the chosen neighborhood, with a scan_adjusted_p column (the p to report);
        .neighborhood and .size say what was chosen.
    size
        As for cluster.
    permutations : int
        Number of permutations, 0 or more.
    random_seed : int
        Seed of the permutations; the same seed gives the same p values on any thread count.
    restart : float
        Restart probability of the walk.
    scan_level : int, optional
        1 to 4, as -P: the same permutations also cover every neighborhood of that scan, each
        permutation counted by its best module at any of them (the scan-adjusted p).
    sizes : sequence of whole numbers, optional
        With neighborhood="auto" (--sizes): the stop sizes chosen from with the neighborhood,
        in place of size; the adjustment covers both choices.

    Returns
    -------
    Significance
        .modules: the significance file's columns, indexed by module (ascending);
        .scan: with scan_level, the neighborhood significance file's, indexed by
        neighborhood in scan order (else None). Numbers as the files hold them (six digits).

    Examples
    --------
    >>> result = tavenor.significance(network, kernel, weights, weights, size=30, permutations=20)
    >>> result.modules.columns[-2:].tolist()
    ['permutation_p', 'permutations']

    Raises
    ------
    tavenor.Error
        No seed gene in the network, or a walk without a proper solution.
    KeyboardInterrupt
        On Ctrl-C, within about a second.
    """
    network = _network(network)
    automatic = isinstance(neighborhood, str) and neighborhood == "auto"
    if isinstance(neighborhood, str) and not automatic:
        raise TypeError(f'neighborhood must be a number or "auto", not {neighborhood!r}')
    if not automatic:
        neighborhood = _check_number(neighborhood, "neighborhood", 0, 1)
    elif scan_level is None:
        raise ValueError('neighborhood="auto" needs scan_level: the scanned neighborhoods are chosen from')
    if sizes is not None and not automatic:
        raise ValueError('sizes needs neighborhood="auto": the size is chosen with the neighborhood')
    restart = _check_number(restart, "restart", 0, 1, high_open=False)
    permutations, random_seed = int(permutations), int(random_seed)
    if permutations < 0 or random_seed < 0:
        raise ValueError("permutations and random_seed must be whole numbers of 0 or more")
    kernel = _kernel(network, kernel)
    initial = _weights(network, weights)
    if not (initial > 0).any():
        raise _core.Error(f"{IMPROPER_WALK} (every network gene weighs 0)")
    level = 0 if scan_level is None else _level(scan_level, "scan_level")
    if automatic:
        if permutations < 1:
            raise ValueError('neighborhood="auto" needs permutations: they choose it')
        chosen_sizes = _sizes(sizes)
        text, scan_text, neighborhood, size, line = _core.auto_significance_text(
            network._handle, kernel, initial, _seeds(network, seeds), float(size), chosen_sizes, permutations,
            random_seed, restart, level)
    else:
        line = None
        text, scan_text = _core.significance_text(network._handle, kernel, initial, _seeds(network, seeds),
                                                  neighborhood, float(size), permutations, random_seed, restart,
                                                  level)
    table = formats.parse("significance", io.StringIO(text), "module significance")
    table = table.rename(columns={"Module": "module"}).set_index("module")
    scanned = None
    if level:
        scanned = formats.parse("significance_scan", io.StringIO(scan_text), "neighborhood significance")
        scanned = scanned.set_index("neighborhood")
    result = Significance(table, scanned, (text, scan_text), float(size), neighborhood)
    result.choice = line.rstrip("\n") if line else None
    return result
