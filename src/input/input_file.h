#pragma once
// Opening the files a run reads. Every reader takes a stream; the files are opened here, and
// the message a user sees when one cannot be opened or read lives here too, so a reader and
// its opener can never disagree.
#include <istream>
#include <memory>
#include <string>

#include "core/run_error.h"

enum class Input_file { network, gene_list, diffusion_kernel, gene_importance, gene_sets, id_map };

// What the run ends with when the file cannot be opened, or opened but not read (a
// directory, a failing disk).
Run_exit cannot_read(Input_file which);

// Opens path for reading, in binary (lines keep their "\r", which the readers handle).
// A gzip-compressed file (told by its first bytes, 1f 8b, not by its name) reads as the text
// it holds, inflated beside the reader (see Gzip_buffer); any other file is read as it is.
// Throws cannot_read(which) when it cannot be opened. Pipes and other unseekable files work.
std::unique_ptr<std::istream> open_input(const std::string& path, Input_file which);
