"""The gene table (--gene_table) against the four files it joins, and the run record
(--run_record), on the example and on a generated network; the package's gene_table gives the
program's table."""

import math
import os

import pandas
import pytest

import tavenor
from conftest import EXAMPLE, generated, run_program


@pytest.fixture(scope="module", params=[("example", ()), ("example", ("-n", "auto")), ("generated", ())],
                ids=["example", "example-auto", "generated"])
def table_run(request, tmp_path_factory):
    which, extra = request.param
    folder = str(tmp_path_factory.mktemp("gene_table"))
    if which == "example":
        network, gene_list = os.path.join(EXAMPLE, "network.tsv"), os.path.join(EXAMPLE, "gene_list.tsv")
        gene_sets = os.path.join(EXAMPLE, "gene_sets.gmt")
    else:
        network, gene_list, gene_sets = generated(folder)
    done = run_program(folder, "--network", network, "--gene_list", gene_list, "-D", "-G", "-P", "1", "-C", "-s",
                       "30", "-j", "job", "--permutations", "20", "--gene_sets", gene_sets, "--gene_table",
                       "--run_record", *extra)
    assert done.returncode == 0, done.stderr
    record = tavenor.read_run(os.path.join(folder, "job_run.json"))
    clustering = f"{record['parameters']['size']:g}_{record['parameters']['neighborhood']:g}"
    files = {f["kind"]: os.path.join(folder, f["path"]) for f in record["files"]}
    return folder, gene_list, files, record, clustering


def test_the_table_joins_the_files_it_is_made_of(table_run):
    _, gene_list, files, record, _ = table_run
    table = tavenor.read_gene_table(files["gene_table"])
    members = pandas.read_csv(files["genes"], sep="\t")
    listed = pandas.read_csv(gene_list, sep="\t", header=0, names=["gene", "weight"]).drop_duplicates("gene")
    weights = dict(zip(listed["gene"], listed["weight"]))
    scores = pandas.read_csv(files["gene_importance"], sep="\t").set_index("Gene")["density_score"]
    significance = pandas.read_csv(files["significance"], sep="\t").set_index("Module")
    sets = pandas.read_csv(files["gene_sets"], sep="\t", keep_default_na=False)

    assert sorted(table["gene"]) == sorted(members["Gene"])
    module_of = dict(zip(members["Gene"], members["Module"]))
    seed_of = dict(zip(members["Gene"], members["seed_gene"]))
    auto = record["parameters"]["neighborhood_auto"]
    for row in table.itertuples():
        assert row.module == module_of[row.gene] and row.seed == seed_of[row.gene]
        weight = weights.get(row.gene, 0.0)
        assert math.isclose(row.initial_weight, weight, rel_tol=1e-5), row.gene
        assert row.direction == ("up" if weight > 0 else "down" if weight < 0 else "-")
        assert math.isclose(row.importance, scores[row.gene], rel_tol=1e-5)
        genes = [g for g, m in module_of.items() if m == row.module]
        assert row.module_genes == len(genes)
        assert row.module_seeds == sum(seed_of[g] for g in genes)
        assert row.module_up == sum(weights.get(g, 0) > 0 for g in genes)
        assert row.module_down == sum(weights.get(g, 0) < 0 for g in genes)
        assert math.isclose(row.permutation_p, significance.loc[row.module, "permutation_p"], rel_tol=1e-5)
        if auto:
            assert math.isclose(row.scan_adjusted_p, significance.loc[row.module, "scan_adjusted_p"], rel_tol=1e-5)
        else:
            assert math.isnan(row.scan_adjusted_p)
        hits = [s.gene_set for s in sets.itertuples() if s.Module == row.module
                and row.gene in s.overlap_genes.split(",")]
        assert (row.gene_sets.split(",") if row.gene_sets else []) == hits

    # Modules by the p valid for the run, then seeds; within one, by importance.
    valid = "scan_adjusted_p" if auto else "permutation_p"
    keys = [(r[valid], -r.module_seeds, -r.module_genes, r.module) for _, r in table.iterrows()]
    assert keys == sorted(keys)
    for _, genes in table.groupby("module", sort=False):
        assert list(genes["importance"]) == sorted(genes["importance"], reverse=True)


def test_the_package_makes_the_programs_table(table_run):
    _, gene_list, files, _, _ = table_run
    made = tavenor.gene_table(files["genes"], gene_list, importance=files["gene_importance"],
                              significance=files["significance"], gene_sets=files["gene_sets"])
    pandas.testing.assert_frame_equal(made, tavenor.read_gene_table(files["gene_table"]))
    # Without the optional files their columns are not computed.
    bare = tavenor.gene_table(files["genes"], gene_list)
    assert bare["permutation_p"].isna().all() and bare["importance"].isna().all()
    assert (bare["gene_sets"] == "").all()
    assert sorted(bare["gene"]) == sorted(made["gene"])


def test_the_record_names_what_the_run_wrote(table_run):
    folder, _, files, record, clustering = table_run
    on_disk = sorted(name for name in os.listdir(folder) if name.startswith("job_") and name != "job_run.json")
    assert sorted(os.path.basename(p) for p in files.values()) == on_disk
    assert os.path.basename(files["gene_table"]) == f"job_gene_table_{clustering}.tsv"
    assert record["counts"]["clustered_genes"] == len(tavenor.read_gene_table(files["gene_table"]))
    assert [step["step"] for step in record["steps"]][:2] == ["network", "gene list"]
    assert record["kernel"]["expansion_terms"] > 0 and record["peak_memory_bytes"] > 0
    if record["parameters"]["neighborhood_auto"]:
        choice = record["neighborhood_choice"]
        assert choice["neighborhood"] == record["parameters"]["neighborhood"]
        assert choice["reason"].startswith("Neighborhood chosen by the scan: ")


@pytest.mark.parametrize("text, message", [
    ("{", "is not a run record"), ('{"version": "x"}', "no \"tavenor_run_record\": 1"), ("[1]", "is not a run record"),
])
def test_what_is_not_a_run_record_is_named(text, message, tmp_path):
    path = tmp_path / "job_run.json"
    path.write_text(text)
    with pytest.raises(tavenor.Error, match=message):
        tavenor.read_run(path)
    with pytest.raises(tavenor.Error, match="cannot be read"):
        tavenor.read_run(tmp_path / "missing.json")
    with pytest.raises(TypeError, match="give its path"):
        tavenor.read_run(3)
