"""The walk's steps: the diffusion kernel (-D) and gene importance (-G)."""

import numpy
import pandas

from . import _core
from ._checks import Genes, check_network, check_number, shown, weights_in_order
from .kernel import Kernel
from .network import Network

IMPROPER_WALK = _core.improper_walk_message.rstrip("\n")

__all__ = ["diffusion_kernel", "importance"]


def diffusion_kernel(network: Network, beta: float = 0.01, method: str = "auto", rounded: bool = False) -> Kernel:
    """The diffusion kernel exp(-beta L) of the network, L its weighted Laplacian (the -D step).

    Parameters
    ----------
    network : Network
    beta : float
        The kernel coefficient (-d), above 0.
    method : {"auto", "expansion", "dense"}
        "auto" takes the faster path as the program does; the two agree to rounding.
    rounded : bool
        True: each value as the kernel file's six-digit text reads it back, the kernel a run
        with -P scans and clusters (rounded in place, no copy). Written with write_all, it
        gives the same kernel file.

    Returns
    -------
    tavenor.Kernel, shape (n, n), float64
        A numpy array whose rows and columns are ``kernel.genes`` (the network's gene order),
        with ``kernel.beta``. It owns the buffer the core computed (no copy is made);
        passing it back to cluster, scan or significance passes that buffer again. Needs
        8 n^2 bytes (3.2 GB at 20,000 genes).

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
    network = check_network(network)
    beta = check_number(beta, "beta", 0, numpy.inf)
    if not isinstance(method, str) or method not in ("auto", "expansion", "dense"):
        raise ValueError(f'method must be "auto", "expansion" or "dense", not {shown(method)}')
    if not isinstance(rounded, (bool, numpy.bool_)):
        raise TypeError(f"rounded must be True or False, not {shown(rounded)}")
    values = _core.diffusion_kernel(network._handle, beta, method)
    if rounded:
        _core.round_through_kernel_text(values)
    return Kernel(values, network.genes, beta, rounded=bool(rounded))


def importance(network: Network, weights: Genes, restart: float = 0.5, genes=None) -> pandas.Series:
    """Gene importance by random walk with restart from the weighted genes (the -G step).

    Parameters
    ----------
    network : Network
    weights : genes in any form of tavenor.genes, or a float array with genes=
        Initial weight per gene (the absolute value is used; 1 for genes given without
        weights); listed genes outside the network are left out with an InputWarning that
        counts them as the program does, network genes not listed weigh 0. A float array is
        read by the names genes= gives (without them, one value per network gene is still
        taken in gene order, with a FutureWarning: such an array will be refused).
    restart : float
        Restart probability (-r), above 0 and at most 1.
    genes : sequence of names, optional
        The genes of weights given as an array of numbers, in order (objects that carry
        their names, a Series say, are read by those).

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
    network = check_network(network)
    restart = check_number(restart, "restart", 0, 1, high_open=False)
    initial = weights_in_order(network, weights, given=genes)
    if not (initial > 0).any():
        raise _core.Error(f"{IMPROPER_WALK} (every network gene weighs 0)")
    scores = _core.importance(network._handle, initial, restart)
    series = pandas.Series(scores, index=pandas.Index(network.genes, name="gene"), name="importance")
    series.attrs["restart"] = restart
    return series
