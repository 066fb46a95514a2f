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
    stop_tavenor("threads must be a whole number of 1 or more, not ", described(threads), call = sys.call(-1))
  }
  as.integer(threads)
}

# A value as a message names it: one number or word as it is, anything else by its kind and
# length, never its contents (a kernel or a score vector would fill the screen).
described <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.factor(value)) value <- as.character(value)
  if (is.atomic(value) && length(value) == 1 && is.null(dim(value)) && is.null(names(value))) {
    if (is.character(value) && !is.na(value)) return(paste0("\"", value, "\""))
    return(format(value))
  }
  if (is.data.frame(value)) return(paste0("a data frame of ", ncol(value), " columns"))
  if (is.matrix(value)) return(paste0("a ", paste(dim(value), collapse = " x "), " matrix"))
  if (!is.atomic(value)) return(paste0("a ", class(value)[1]))
  paste0("a ", if (is.double(value)) "numeric" else class(value)[1], " vector of ", length(value),
         if (length(value) == 1) " value" else " values", if (!is.null(names(value))) " named by gene")
}

# One number in a range: the range is named, a fraction refused where a whole number is
# meant, and a vector named by gene (an argument given in another's place) said as such.
check_number <- function(value, name, low, high, low_open = TRUE, high_open = TRUE, whole = FALSE,
                         call = sys.call(-1)) {
  ok <- is.numeric(value) && !is.factor(value) && length(value) == 1 && is.null(dim(value)) && !is.na(value) &&
    (if (low_open) value > low else value >= low) && (if (high_open) value < high else value <= high) &&
    (!whole || value == round(value))
  if (!ok) {
    range <- if (is.infinite(high)) paste0(if (low_open) "above " else "of ", low, if (!low_open) " or more")
             else paste0(if (low_open) "above " else "at least ", low, " and ", if (high_open) "below " else "at most ",
                         high)
    hint <- if (length(value) > 1 && !is.null(names(value))) {
      "; a vector named by gene goes where the genes go: are the arguments in another order?"
    } else ""
    stop_tavenor(name, " must be ", if (whole) "a whole number " else "one number ", range, ", not ",
                 described(value), hint, call = call)
  }
  as.numeric(value)
}

# Warnings said once per process for the same thing (the same genes left out of the same
# network, the same unused attribute), however many steps are given the same object.
said_before <- new.env(parent = emptyenv())

warn_once <- function(key, ..., call = NULL) {
  if (!is.null(said_before[[key]])) return(invisible(FALSE))
  assign(key, TRUE, envir = said_before)
  warn_tavenor(..., call = call)
  invisible(TRUE)
}

forget_warnings <- function() rm(list = ls(said_before, all.names = TRUE), envir = said_before)

handle_key <- function(handle) format(handle)
