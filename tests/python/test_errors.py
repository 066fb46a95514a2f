"""Bad inputs raise tavenor.Error with the message the program prints for them; Ctrl-C stops."""

import _thread
import fcntl
import gzip
import os
import re
import subprocess
import sys
import threading

import pytest

import tavenor
from conftest import EXAMPLE, generated, run_program


def cut_gzip(folder):
    path = os.path.join(folder, "cut.tsv.gz")
    with open(os.path.join(EXAMPLE, "network.tsv"), "rb") as source:
        packed = gzip.compress(source.read())
    with open(path, "wb") as out:
        out.write(packed[: len(packed) // 2])
    return path


def one_field(folder):
    path = os.path.join(folder, "one_field.tsv")
    with open(path, "w") as out:
        out.write("Gene\nTP53\nMDM2\n")
    return path


def missing(folder):
    return os.path.join(folder, "no_such_file.tsv")


@pytest.mark.parametrize("make", [missing, cut_gzip, one_field])
def test_a_bad_network_raises_the_programs_message(make, tmp_path):
    path = make(str(tmp_path))
    done = run_program(str(tmp_path), "--network", path, "--gene_list", os.path.join(EXAMPLE, "gene_list.tsv"),
                       "-D", "-G")
    assert done.returncode == 255
    with pytest.raises(tavenor.Error) as raised:
        tavenor.read_network(path)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) and str(raised.value) in done.stderr + done.stdout
    # The program's note: lines follow its message; the message itself is the error's.
    said = "".join(line for line in done.stderr.splitlines(True) if not line.startswith("note: "))
    assert said.endswith(str(raised.value).split("\nnote: ")[0] + "\n")


@pytest.mark.parametrize("text", ["", "Gene\tFC\tMore\nTP53\t1\t2\n"])
def test_a_bad_gene_list_raises_the_programs_message(text, tmp_path):
    path = tmp_path / "list.tsv"
    path.write_text(text)
    done = run_program(str(tmp_path), "--network", os.path.join(EXAMPLE, "network.tsv"), "--gene_list", str(path),
                       "-D", "-G")
    with pytest.raises(tavenor.Error) as raised:
        tavenor.read_gene_list(path)
    # The error holds the program's message, then the note: lines the program writes after it.
    message, _, notes = str(raised.value).partition("\nnote: ")
    assert done.returncode == 255 and message in done.stderr
    assert not notes or "note: " + notes in done.notes


def test_a_kernel_file_of_another_network_is_refused(tmp_path):
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    path = tmp_path / "kernel.txt"
    path.write_text("1\t0\t\n0\t1\t\n")
    with pytest.raises(tavenor.Error, match="Wrong with the diffusion kernel matrix file!"):
        tavenor.read_kernel_file(path, network)


def test_a_kernel_of_the_wrong_shape_is_refused():
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    weights = tavenor.read_gene_list(os.path.join(EXAMPLE, "gene_list.tsv"))
    scores = tavenor.importance(network, weights)
    import numpy
    with pytest.raises(ValueError, match="320 x 320"):
        tavenor.cluster(network, numpy.eye(3), scores, weights)


def test_no_seed_in_the_network_is_refused():
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    kernel = tavenor.diffusion_kernel(network)
    scores = tavenor.importance(network, {network.genes[0]: 1.0})
    with pytest.raises(tavenor.Error, match="There are no seed genes"):
        tavenor.cluster(network, kernel, scores, ["NOT_A_GENE"])


def test_ctrl_c_stops_the_permutations():
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    weights = tavenor.read_gene_list(os.path.join(EXAMPLE, "gene_list.tsv"))
    kernel = tavenor.diffusion_kernel(network)
    # interrupt_main is what Ctrl-C does to the main thread: Python's SIGINT flag.
    timer = threading.Timer(0.5, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Far more permutations than run in the test's time: only the interrupt ends it.
            tavenor.significance(network, kernel, weights, weights, size=30, permutations=10**7)
    finally:
        timer.cancel()
    # Nothing of the stop request is left behind: the next call runs normally.
    assert len(tavenor.significance(network, kernel, weights, weights, size=30, permutations=2).modules) > 0


def test_ctrl_c_stops_the_kernel(tmp_path):
    network = tavenor.read_network(generated(str(tmp_path))[0])
    timer = threading.Timer(0.5, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            # A large coefficient takes the expansion through many terms: far longer than the timer
            # (3.3 s on 15 idle cores; beta=100 took 0.36 s there, less than the timer).
            tavenor.diffusion_kernel(network, beta=10000, method="expansion")
    finally:
        timer.cancel()
    assert tavenor.diffusion_kernel(network, beta=0.01).shape == (len(network.genes),) * 2


MEMORY_SHORT = r"""
import resource, tavenor
network = tavenor.Network.from_edges([(f"G{i}", f"G{i + 1}") for i in range(6000)])
tavenor.diffusion_kernel(tavenor.Network.from_edges([("a", "b")]))  # threads started before the limit
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
limit = size + 64 * 2**20  # a fifth of the 6001 x 6001 kernel
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    tavenor.diffusion_kernel(network)
except MemoryError as error:
    print(error)
"""


def test_a_kernel_that_does_not_fit_raises_memory_error_with_the_sizes():
    done = subprocess.run([sys.executable, "-c", MEMORY_SHORT], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "6001 genes needs 0.3 GiB for each 6001 x 6001 matrix" in done.stdout


def test_module_files_that_cannot_be_written_raise(tmp_path):
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    weights = tavenor.read_gene_list(os.path.join(EXAMPLE, "gene_list.tsv"))
    clustering = tavenor.cluster(network, tavenor.diffusion_kernel(network), tavenor.importance(network, weights),
                                 weights, size=30)
    with pytest.raises(tavenor.Error, match="Cannot open the file to output the gene modules!"):
        clustering.write("job", tmp_path / "no_such_folder")
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("writer", ["module files", "kernel file", "importance file", "neighborhood file"])
def test_files_of_a_job_another_run_is_writing_raise(tmp_path, writer):
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    weights = tavenor.read_gene_list(os.path.join(EXAMPLE, "gene_list.tsv"))
    kernel = tavenor.diffusion_kernel(network)
    scores = tavenor.importance(network, weights)
    clustering = tavenor.cluster(network, kernel, scores, weights, size=30)
    write = {
        "module files": lambda: clustering.write("job", tmp_path),
        "kernel file": lambda: tavenor.compute._core.write_kernel_file(
            str(tmp_path / "job").encode(), kernel, network._handle, 0.01),
        "importance file": lambda: clustering.write_all("job", tmp_path, importance=scores),
        "neighborhood file": lambda: tavenor.scan(network, kernel, scores, weights, level=1).write("job", tmp_path),
    }[writer]
    # The program's lock of job "job" in that folder, as a run writing it holds it.
    with open(tmp_path / ".job.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with pytest.raises(tavenor.Error, match="^Another Tavenor run is writing the files of job .*/job in this "
                                                "folder; this run stops and leaves them alone"):
            write()
        assert [path.name for path in tmp_path.iterdir()] == [".job.lock"]
        # Another job is free.
        assert len(clustering.write("other", tmp_path)) == 3
    assert len(clustering.write("job", tmp_path)) == 3
    assert not (tmp_path / ".job.lock").exists()


@pytest.mark.parametrize("name,dtype,order,shape,said", [
    ("float32", "<f4", "C", None, "holds values of type '<f4'"),
    ("big_endian", ">f8", "C", None, "holds big-endian float64 values"),
    ("fortran", "<f8", "F", None, "is in Fortran (column-major) order"),
    ("wrong_shape", "<f8", "C", (320, 319), "has shape (320, 319)"),
])
def test_a_bad_npy_kernel_file_is_refused_with_the_programs_message(tmp_path, name, dtype, order, shape, said):
    import numpy
    network = tavenor.read_network(os.path.join(EXAMPLE, "network.tsv"))
    values = numpy.asarray(numpy.eye(*(shape or (320, 320))) + numpy.arange(shape[1] if shape else 320) * 1e-9,
                           dtype=dtype, order=order)
    path = tmp_path / (name + ".npy")
    numpy.save(path, values)
    with pytest.raises(tavenor.Error, match=re.escape(f"Wrong with the diffusion kernel matrix file {path}: it {said}")):
        tavenor.read_kernel_file(path, network)
