"""The example notebook runs from top to bottom on the example files."""

import os

import pytest

from conftest import EXAMPLE


def test_the_example_notebook_runs(tmp_path):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    pytest.importorskip("networkx")
    notebook = nbformat.read(os.path.join(EXAMPLE, "tavenor.ipynb"), as_version=4)
    # The kernel inherits PYTHONPATH, so it imports the package under test.
    nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": EXAMPLE}}).execute()
    outputs = [cell.outputs for cell in notebook.cells if cell.cell_type == "code"]
    assert all(not any(o.get("output_type") == "error" for o in out) for out in outputs)
    # The module table, the picture and the significance table are all there.
    assert "seed_gene_fraction" in str(outputs[2])
    assert any("image/png" in o.get("data", {}) for o in outputs[3])
    assert "permutation_p" in str(outputs[4])
