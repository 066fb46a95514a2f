// Tavenor in the disease-module comparison pipeline: every seeds x network pair, the module's
// nodes in the shape the evaluation steps take (one identifier a line, no header).
//
// The network formatter is the identity: the module reads the pipeline's networks as they
// are (two columns, no header, CSV or TSV; --network_format headerless) and its seed files
// likewise (--gene_list_format headerless). Identifiers are taken as text, whatever their
// space (entrez, ensembl, symbol, uniprot), as long as seeds and network share it.
include { TAVENOR } from '../../../modules/nf-core/tavenor/main'

workflow TAVENOR_DISEASEMODULES {

    take:
    ch_seeds    // channel: [ val(meta), path(seeds) ]
    ch_network  // channel: [ val(meta), path(network) ]

    main:
    ch_versions = Channel.empty()

    ch_input = ch_seeds
        .combine(ch_network)
        .map { meta_seeds, seeds, meta_network, network ->
            [ [ id: "${meta_seeds.id}.${meta_network.id}", seeds: meta_seeds.id, network: meta_network.id ], seeds, network ]
        }
    TAVENOR ( ch_input )
    ch_versions = ch_versions.mix(TAVENOR.out.versions)

    emit:
    module   = TAVENOR.out.nodes    // channel: [ val(meta), path(nodes) ], the module's genes, one a line
    results  = TAVENOR.out.results  // channel: [ val(meta), path(folder) ], every file of the run
    versions = ch_versions          // channel: [ path(versions.yml) ]
}
