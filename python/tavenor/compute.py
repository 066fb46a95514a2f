"""The program's steps on objects in memory: kernel, importance, clustering, scan, significance."""

import io
import os
import weakref

import numpy
import pandas

from . import _core
from . import formats
from .network import Network

__all__ = ["diffusion_kernel", "importance", "cluster", "Clustering", "scan", "significance"]


def _network(network):
    if not isinstance(network, Network):
        raise TypeError(f"network must be a tavenor.Network, not {type(network).__name__}")
    return network


def _per_gene(network, values, what, fill=None):
    """values (a Series or mapping by gene, or an array in gene order) as float64 in gene order."""
    n = len(network.genes)
    if isinstance(values, dict):
        values = pandas.Series(values, dtype=numpy.float64)
    if isinstance(values, pandas.Series):
        values = values[~values.index.duplicated()]
        aligned = values.reindex(network.genes)
        missing = ~pandas.Index(network.genes).isin(values.index)
        if fill is None and missing.any():
            gene = aligned.index[missing.to_numpy()][0]
            raise ValueError(f"{what}: no value for the network gene {gene!r} "
                             f"({int(missing.sum())} genes are missing)")
        if fill is not None:
            aligned = aligned.where(~missing, fill)
        return aligned.to_numpy(dtype=numpy.float64)
    array = numpy.asarray(values, dtype=numpy.float64)
    if array.shape != (n,):
        raise ValueError(f"{what}: one value per network gene expected, shape ({n},), not {array.shape}")
    return array


def _seeds(network, seeds):
    if isinstance(seeds, pandas.Series):
        seeds = seeds.attrs.get("seeds", list(seeds.index))
    if isinstance(seeds, str):
        seeds = [seeds]
    names = list(dict.fromkeys(str(s) for s in seeds))
    known = set(network.genes)
    if not any(name in known for name in names):
        raise _core.Error("There are no seed genes and Tavenor 2.0 stops, please check if your gene name are "
                          "consensus in both candidate genes list and gene network!")
    return [name.encode("utf-8", "surrogateescape") for name in names]


def _check_number(value, name, low, high, low_open=True, high_open=True):
    value = float(value)
    above = value > low if low_open else value >= low
    below = value < high if high_open else value <= high
    if not (above and below):
        raise ValueError(f"{name} must be {'above' if low_open else 'at least'} {low} and "
                         f"{'below' if high_open else 'at most'} {high}, not {value}")
    return value


def diffusion_kernel(network, beta=0.01, method="auto"):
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
    """
    network = _network(network)
    beta = _check_number(beta, "beta", 0, numpy.inf)
    return _remember_beta(_core.diffusion_kernel(network._handle, beta, str(method)), beta)


def importance(network, weights, restart=0.5):
    """Gene importance by random walk with restart from the weighted genes (the -G step).

    Parameters
    ----------
    network : Network
    weights : pandas.Series, mapping or array of shape (n,)
        Initial weight per gene (the absolute value is used); genes of a Series or mapping
        that are not in the network are ignored, network genes missing from it weigh 0.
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
        When the walk has no proper solution (the program's message).
    """
    network = _network(network)
    restart = _check_number(restart, "restart", 0, 1, high_open=False)
    initial = numpy.abs(_per_gene(network, weights, "weights", fill=0.0))
    scores = _core.importance(network._handle, initial, restart)
    series = pandas.Series(scores, index=pandas.Index(network.genes, name="gene"), name="importance")
    series.attrs["restart"] = restart
    return series


class Clustering:
    """The modules of one clustering, as the -C step writes them (single-gene modules dropped).

    Attributes
    ----------
    modules : pandas.DataFrame
        The module list file's rows: module, seed_gene_fraction, genes (the count) and
        gene_names (a list per module), ascending module number.
    membership : pandas.DataFrame
        The gene membership file: Gene, Module, seed_gene (1 or 0), in gene order.
    edges : pandas.DataFrame
        The module edge file: GeneA, GeneB, Module_num.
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

    def _text(self, which, restart=None, beta=None):
        if self._texts is None:
            self._texts = _core.module_texts(self._network._handle, self._handle, self._seeds, self.size,
                                             self.neighborhood, self._parameter(restart, "restart"),
                                             self._parameter(beta, "beta"))
        return self._texts[which].decode("utf-8", "surrogateescape")

    def _parameter(self, value, name):
        value = value if value is not None else getattr(self, "_" + name)
        # The module list file names these; without them it could not say what the run was.
        return float("nan") if value is None else float(value)

    @property
    def edges(self):
        return formats.parse("modules", io.StringIO(self._text(0)), "module edges")

    @property
    def modules(self):
        return formats.parse("clusters", io.StringIO(self._text(1)), "module list")

    @property
    def membership(self):
        return formats.parse("genes", io.StringIO(self._text(2)), "gene membership")

    def write(self, job, folder=".", restart=None, beta=None):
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


def _scores(network, importance):
    return _per_gene(network, importance, "importance")


def cluster(network, kernel, importance, seeds, neighborhood=0.1, size=0):
    """Clusters the genes into modules by the greedy merge over the kernel (the -C step).

    Parameters
    ----------
    network : Network
    kernel : numpy.ndarray, shape (n, n)
        The diffusion kernel, as diffusion_kernel or read_kernel_file give it (any other
        array is copied first, which needs another 8 n^2 bytes).
    importance : pandas.Series or array of shape (n,)
        A score per network gene; genes are taken in descending score.
    seeds : iterable of str, or a Series from read_gene_list
        The seed genes (names outside the network are ignored).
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
    ValueError
        Arguments of the wrong shape or range.
    """
    network = _network(network)
    neighborhood = _check_number(neighborhood, "neighborhood", 0, 1)
    size = float(size)
    if not size >= 0 or numpy.isinf(size):
        raise ValueError(f"size must be a number of 0 or more, not {size}")
    seed_names = _seeds(network, seeds)
    handle = _core.cluster(network._handle, kernel, _scores(network, importance), neighborhood, size)
    restart = importance.attrs.get("restart") if isinstance(importance, pandas.Series) else None
    return Clustering(network, handle, seed_names, size, neighborhood, restart, _beta_of(kernel))


def scan(network, kernel, importance, seeds, level=1):
    """The neighborhood scan (the -P step): one block of rows per similarity threshold.

    Parameters
    ----------
    network, kernel, importance, seeds
        As for cluster.
    level : {1, 2, 3, 4}
        The search level (-P): 6, 15, 30 or 99 thresholds.

    Returns
    -------
    pandas.DataFrame
        The neighborhood file's columns, one row per threshold and placed gene, in the
        scan's order (strictest threshold first).

    Raises
    ------
    tavenor.Error, ValueError
        As for cluster; ValueError for another level.
    KeyboardInterrupt
        On Ctrl-C.
    """
    network = _network(network)
    text = _core.neighborhood_text(network._handle, kernel, _scores(network, importance), _seeds(network, seeds),
                                   int(level))
    return formats.parse("neighborhood", io.StringIO(text), "neighborhood scan")


def significance(network, kernel, weights, seeds, neighborhood=0.1, size=0, permutations=1000, random_seed=1,
                 restart=0.5, scan_level=None):
    """Module significance (-C with --permutations): is a module's seed count more than chance?

    The importance and the clustering are computed from `weights` as -G and -C do, then
    repeated for every permutation of the weights within degree bins.

    Parameters
    ----------
    network, kernel, seeds
        As for cluster.
    weights : pandas.Series, mapping or array of shape (n,)
        The initial gene weights, as for importance (not the importance scores).
    neighborhood, size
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

    Returns
    -------
    pandas.DataFrame
        The significance file's columns, one row per module, ascending module number.
    (pandas.DataFrame, pandas.DataFrame)
        With scan_level: that table and the neighborhood significance file's, one row per
        scanned neighborhood in scan order.

    Raises
    ------
    tavenor.Error
        No seed gene in the network, or a walk without a proper solution.
    KeyboardInterrupt
        On Ctrl-C, within about a second.
    """
    network = _network(network)
    neighborhood = _check_number(neighborhood, "neighborhood", 0, 1)
    restart = _check_number(restart, "restart", 0, 1, high_open=False)
    permutations, random_seed = int(permutations), int(random_seed)
    if permutations < 0 or random_seed < 0:
        raise ValueError("permutations and random_seed must be whole numbers of 0 or more")
    initial = numpy.abs(_per_gene(network, weights, "weights", fill=0.0))
    level = 0
    if scan_level is not None:
        level = int(scan_level)
        if level not in (1, 2, 3, 4):
            raise ValueError(f"scan_level must be 1, 2, 3 or 4, not {scan_level}")
    text, scan_text = _core.significance_text(network._handle, kernel, initial, _seeds(network, seeds),
                                              neighborhood, float(size), permutations, random_seed, restart, level)
    table = formats.parse("significance", io.StringIO(text), "module significance")
    if not level:
        return table
    return table, formats.parse("significance_scan", io.StringIO(scan_text), "neighborhood significance")
