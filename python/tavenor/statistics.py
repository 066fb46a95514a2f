"""The statistics: module significance by permutations (--permutations, -n auto)."""

import io
import numbers
from typing import Optional, Sequence, Union

from . import _core
from ._checks import (Genes, check_kernel, check_level, check_network, check_number, check_size, check_whole, seed_names,
                      weights_in_order)
from .kernel import Kernel
from .network import Network
from .propagation import IMPROPER_WALK
from .results import formats
from .results.readers import tidy_significance, tidy_significance_scan
from .results.writers import write_output

__all__ = ["significance", "Significance"]


class Significance:
    """Module significance: `modules` indexed by module; `scan` (with scan_level only, else
    None) indexed by neighborhood, with each neighborhood's scan-adjusted p. `neighborhood`
    and `size` are those of the modules (with neighborhood="auto" the chosen ones, and
    `choice` the program's line saying why; else None); `restart`, `permutations`,
    `random_seed` and `scan_level` those it was computed with. `write` writes the program's
    files."""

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
        paths = [write_output("significance", job, folder, self._texts[0], self._size, self._neighborhood)]
        if self.scan is not None:
            paths.append(write_output("significance_scan", job, folder, self._texts[1], self._size,
                                       self._neighborhood))
        return paths


def _sizes(sizes):
    """--sizes as the program takes them: whole numbers of 1 or more, no two equal, ascending."""
    if sizes is None:
        return []
    if isinstance(sizes, (str, bytes)) or not hasattr(sizes, "__iter__"):
        raise TypeError(f"sizes must be a sequence of whole numbers, not {type(sizes).__name__}")
    values = []
    for size in sizes:
        if isinstance(size, bool) or not isinstance(size, numbers.Real) or not float(size).is_integer() or not 1 <= float(size) <= 2 ** 53:
            raise ValueError(f"sizes must be whole numbers of 1 or more, not {size!r}")
        values.append(float(size))
    if not values or len(set(values)) != len(values):
        raise ValueError(f"sizes must hold at least one size and no two equal, not {list(sizes)!r}")
    return sorted(values)


def significance(network: Network, kernel: Kernel, weights: Genes, seeds: Genes,
                 neighborhood: Union[float, str] = 0.1, size: float = 0, permutations: int = 1000,
                 random_seed: int = 1, restart: float = 0.5, scan_level: Optional[int] = None,
                 sizes: Optional[Sequence[int]] = None, genes=None) -> Significance:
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
    genes : sequence of names, optional
        As for cluster: the genes of a kernel or weights given as bare arrays.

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
    network = check_network(network)
    automatic = isinstance(neighborhood, str) and neighborhood == "auto"
    if isinstance(neighborhood, str) and not automatic:
        raise TypeError(f'neighborhood must be a number or "auto", not {neighborhood!r}')
    if not automatic:
        neighborhood = check_number(neighborhood, "neighborhood", 0, 1)
    elif scan_level is None:
        raise ValueError('neighborhood="auto" needs scan_level: the scanned neighborhoods are chosen from')
    if sizes is not None and not automatic:
        raise ValueError('sizes needs neighborhood="auto": the size is chosen with the neighborhood')
    restart = check_number(restart, "restart", 0, 1, high_open=False)
    permutations, random_seed = check_whole(permutations, "permutations"), check_whole(random_seed, "random_seed")
    size = check_size(size)
    kernel = check_kernel(network, kernel, genes)
    initial = weights_in_order(network, weights, given=genes)
    if not (initial > 0).any():
        raise _core.Error(f"{IMPROPER_WALK} (every network gene weighs 0)")
    level = 0 if scan_level is None else check_level(scan_level, "scan_level")
    if automatic:
        if permutations < 1:
            raise ValueError('neighborhood="auto" needs permutations: they choose it')
        chosen_sizes = _sizes(sizes)
        text, scan_text, neighborhood, size, line = _core.auto_significance_text(
            network._handle, kernel, initial, seed_names(network, seeds), float(size), chosen_sizes, permutations,
            random_seed, restart, level)
    else:
        line = None
        text, scan_text = _core.significance_text(network._handle, kernel, initial, seed_names(network, seeds),
                                                  neighborhood, float(size), permutations, random_seed, restart,
                                                  level)
    table = formats.parse("significance", io.StringIO(text), "module significance")
    table = tidy_significance(table)
    scanned = None
    if level:
        scanned = formats.parse("significance_scan", io.StringIO(scan_text), "neighborhood significance")
        scanned = tidy_significance_scan(scanned)
    result = Significance(table, scanned, (text, scan_text), float(size), neighborhood)
    result.choice = line.rstrip("\n") if line else None
    result.restart, result.permutations, result.random_seed = restart, permutations, random_seed
    result.scan_level = None if not level else level
    return result
