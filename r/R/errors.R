# Conditions of the package: every error is a tavenor_error, every warning a tavenor_warning.

tavenor_error <- function(message, call = NULL) {
  structure(class = c("tavenor_error", "error", "condition"), list(message = message, call = call))
}

stop_tavenor <- function(..., call = sys.call(-1)) {
  stop(tavenor_error(paste0(...), call))
}

warn_tavenor <- function(..., call = sys.call(-1)) {
  warning(structure(class = c("tavenor_warning", "warning", "condition"),
                    list(message = paste0(...), call = call)))
}

# Runs a call into the core: its errors (the program's message, or any other C++ exception)
# become tavenor_error conditions of the caller; an interrupt stays an interrupt.
core <- function(expr, call = sys.call(-1)) {
  tryCatch(expr, "C++Error" = function(e) stop(tavenor_error(conditionMessage(e), call)))
}

# The program's words, from the core.
program_words <- local({
  words <- NULL
  function(which) {
    if (is.null(words)) words <<- core_messages()
    words[[which]]
  }
})

# "A, B, C and 4 more": the first few of names for a message.
some <- function(names, shown = 3L) {
  text <- paste(utils::head(names, shown), collapse = ", ")
  if (length(names) > shown) text <- paste0(text, " and ", length(names) - shown, " more")
  text
}

plural <- function(count, one, many = paste0(one, "s")) {
  paste(count, if (count == 1) one else many)
}

#' The number of threads a step uses by default
#'
#' @return `OMP_NUM_THREADS` when it is set, otherwise the number of cores.
#' @examples
#' default_threads()
#' @export
default_threads <- function() core_default_threads()

check_threads <- function(threads) {
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 1 || threads != round(threads)) {
    stop_tavenor("threads must be a whole number of 1 or more", call = sys.call(-1))
  }
  as.integer(threads)
}

check_number <- function(value, name, low, high, low_open = TRUE, high_open = TRUE) {
  ok <- is.numeric(value) && length(value) == 1 && !is.na(value) &&
    (if (low_open) value > low else value >= low) && (if (high_open) value < high else value <= high)
  if (!ok) {
    stop_tavenor(name, " must be ", if (low_open) "above " else "at least ", low, " and ",
                 if (high_open) "below " else "at most ", high, ", not ", format(value), call = sys.call(-1))
  }
  as.numeric(value)
}
