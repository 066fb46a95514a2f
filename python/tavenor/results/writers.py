"""Result files written by the program's own writers, under the names its table gives them."""

import os

import numpy

from .. import _core
from .._checks import beta_of, check_kernel, check_network, check_number, check_path, shown

__all__ = ["write_kernel_file"]


def job_prefix(job, folder):
    prefix = os.path.join(check_path(folder, "folder"), str(job))
    return prefix, prefix.encode("utf-8", "surrogateescape")


def write_output(key, job, folder, text, size=0.0, neighborhood=0.1, restart=0.5, beta=0.01):
    prefix, encoded = job_prefix(job, folder)
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    path = _core.write_output(key, encoded, text, float(size), float(neighborhood), float(restart), float(beta))
    return prefix + path[len(encoded):].decode("utf-8", "surrogateescape")


def write_kernel_file(job, kernel, network, beta=None, folder=".", kernel_format="npy"):
    """Writes a kernel as -D writes it, for the program's --diffusion_kernel (and numpy, R).

    Parameters
    ----------
    job : str
        The job name that begins the file name.
    kernel : tavenor.Kernel, or a float64 array in the network's gene order
        Read by its genes' names, as the steps read it (written in ``network.genes`` order).
    network : Network
    beta : float, optional
        The coefficient the kernel was computed with, for the file name; by default the
        kernel's own (``kernel.beta``).
    folder : str, optional
    kernel_format : {"npy", "text"}
        --kernel_file_format: a .npy of the values the six-digit text reads back as, with its
        genes file beside it, or the text.

    Returns
    -------
    list of str
        The paths written: the kernel file, then for .npy its genes file.

    Raises
    ------
    tavenor.Error
        For a kernel of the wrong shape or type, a file that cannot be written whole, or
        another run writing the job's files.
    """
    check_network(network)
    if beta is None:
        beta = beta_of(kernel)
        if beta is None:
            raise ValueError("beta: the kernel file's name holds the beta the kernel was computed with; this kernel "
                             "does not carry it (a bare array): give beta=")
    beta = check_number(beta, "beta", 0, numpy.inf)
    if not isinstance(kernel_format, str) or kernel_format not in ("npy", "text"):
        raise ValueError(f'kernel_format must be "npy" or "text", not {shown(kernel_format)}')
    prefix, encoded = job_prefix(job, folder)
    return [prefix + path[len(encoded):].decode("utf-8", "surrogateescape")
            for path in _core.write_kernel_file(encoded, check_kernel(network, kernel), network._handle, beta,
                                                kernel_format)]
