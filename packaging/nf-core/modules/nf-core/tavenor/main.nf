process TAVENOR {
    tag "$meta.id"
    label 'process_medium'

    conda "${moduleDir}/environment.yml"
    container "${ workflow.containerEngine == 'singularity' && !task.ext.singularity_pull_docker_container ?
        'https://depot.galaxyproject.org/singularity/tavenor:2.0.0--0' :
        'biocontainers/tavenor:2.0.0--0' }"

    input:
    tuple val(meta), path(seeds), path(network)

    output:
    tuple val(meta), path("${prefix}.tavenor.txt")                    , emit: nodes
    tuple val(meta), path("${prefix}/${prefix}_genes_*.txt")          , emit: genes
    tuple val(meta), path("${prefix}/${prefix}_modules_*.txt")        , emit: modules
    tuple val(meta), path("${prefix}/${prefix}_clusters_*.txt")       , emit: clusters
    tuple val(meta), path("${prefix}")                                , emit: results
    path "versions.yml"                                               , emit: versions

    when:
    task.ext.when == null || task.ext.when

    script:
    def args = task.ext.args ?: '-s 30'
    prefix = task.ext.prefix ?: "${meta.id}"
    """
    OMP_NUM_THREADS=${task.cpus} tavenor -D -G -C \\
        --network ${network} --network_format headerless \\
        --gene_list ${seeds} --gene_list_format headerless \\
        -j ${prefix} --outdir ${prefix} \\
        ${args}

    # The disease module: the genes of every module holding a seed, one a line, no header.
    awk -F '\\t' 'FNR == 1 { next } NR == FNR { if (\$3 == 1) seeded[\$2] = 1; next } \$2 in seeded { print \$1 }' \\
        ${prefix}/${prefix}_genes_*.txt ${prefix}/${prefix}_genes_*.txt > ${prefix}.tavenor.txt

    cat <<-END_VERSIONS > versions.yml
    "${task.process}":
        tavenor: \$(tavenor --version | sed 's/^Tavenor //')
    END_VERSIONS
    """

    stub:
    prefix = task.ext.prefix ?: "${meta.id}"
    """
    mkdir -p ${prefix}
    touch ${prefix}.tavenor.txt
    touch ${prefix}/${prefix}_genes_30_0.1.txt
    touch ${prefix}/${prefix}_modules_30_0.1.txt
    touch ${prefix}/${prefix}_clusters_30_0.1.txt

    cat <<-END_VERSIONS > versions.yml
    "${task.process}":
        tavenor: \$(tavenor --version | sed 's/^Tavenor //')
    END_VERSIONS
    """
}
