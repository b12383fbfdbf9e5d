# ECOS's branch and bound (Debian r-cran-ecosolver) on a mixed-integer CBF
# file: the file read here, its INT variables passed as int_vars.
# Usage: Rscript miqcp_ecos.R FILE.cbf[.gz] [MI_MAX_ITERS]
# Prints one line: exit flag, interior-point iterations, branch-and-bound
# iterations, seconds of the solve, the objective in the file's sense, and
# ECOS's info string.
#
# CBF  min/max c'x + c0  s.t.  A x + b in K_con, x in K_var  becomes ECOS's
# min c'x  s.t.  h - G x in (R+ x Q x ...), A_eq x = b_eq, with one row per
# cone entry e = a'x + b: "L+" e >= 0, "L-" -e >= 0, "L=" e = 0, "Q"
# (e_0, e_1, ...) with e_0 >= ||(e_1, ...)||, "QR" 2 e_0 e_1 >= ||(e_2, ...)||^2
# as ((e_0 + e_1)/sqrt2, (e_0 - e_1)/sqrt2, e_2, ...) in Q, "F" free.
suppressMessages(library(ECOSolveR)); suppressMessages(library(Matrix))
args <- commandArgs(TRUE)
path <- args[1]
max_iters <- if (length(args) >= 2) as.integer(args[2]) else 100000L
con <- if (grepl("\\.gz$", path)) gzfile(path, "r") else file(path, "r")
lines <- trimws(readLines(con)); close(con)
lines <- lines[lines != "" & !startsWith(lines, "#")]
at <- 1
nxt <- function() { v <- strsplit(lines[at], "[[:space:]]+")[[1]]; at <<- at + 1; v }
sense <- 1; c0 <- 0; nvar <- 0; ncon <- 0
var_cones <- list(); con_cones <- list(); ints <- integer(0)
obj <- data.frame(j = integer(0), v = numeric(0))
acoord <- list(); bcoord <- list()
read_cones <- function(k) lapply(seq_len(k), function(i) { v <- nxt(); list(kind = v[1], dim = as.integer(v[2])) })
while (at <= length(lines)) {
  s <- lines[at]; at <- at + 1
  if (s == "VER") nxt()
  else if (s == "OBJSENSE") sense <- if (nxt()[1] == "MAX") -1 else 1
  else if (s == "VAR") { v <- as.integer(nxt()); nvar <- v[1]; var_cones <- read_cones(v[2]) }
  else if (s == "CON") { v <- as.integer(nxt()); ncon <- v[1]; con_cones <- read_cones(v[2]) }
  else if (s == "INT") { k <- as.integer(nxt()[1]); ints <- as.integer(vapply(seq_len(k), function(i) nxt()[1], "")) }
  else if (s == "OBJACOORD") {
    k <- as.integer(nxt()[1]); t <- do.call(rbind, lapply(seq_len(k), function(i) as.numeric(nxt())))
    obj <- data.frame(j = t[, 1], v = t[, 2])
  } else if (s == "OBJBCOORD") c0 <- as.numeric(nxt()[1])
  else if (s == "ACOORD") {
    k <- as.integer(nxt()[1]); acoord <- do.call(rbind, lapply(seq_len(k), function(i) as.numeric(nxt())))
  } else if (s == "BCOORD") {
    k <- as.integer(nxt()[1]); bcoord <- do.call(rbind, lapply(seq_len(k), function(i) as.numeric(nxt())))
  } else stop(paste("section", s))
}
cc <- numeric(nvar)
for (k in seq_len(nrow(obj))) cc[obj$j[k] + 1] <- cc[obj$j[k] + 1] + obj$v[k]
# The rows of the constraint cones: a (ncon x nvar) and b, then the
# variable cones as rows of their own.
a <- if (length(acoord)) {
  sparseMatrix(i = acoord[, 1] + 1, j = acoord[, 2] + 1, x = acoord[, 3], dims = c(ncon, nvar))
} else sparseMatrix(i = integer(0), j = integer(0), x = numeric(0), dims = c(ncon, nvar))
b <- numeric(ncon)
if (length(bcoord)) for (k in seq_len(nrow(bcoord))) b[bcoord[k, 1] + 1] <- b[bcoord[k, 1] + 1] + bcoord[k, 2]
a <- rbind(a, Diagonal(nvar)); b <- c(b, numeric(nvar))
lin <- integer(0); lin_sign <- numeric(0); eq <- integer(0); socs <- list()
walk <- function(cones, first) {
  r <- first
  for (cn in cones) {
    rows <- r + seq_len(cn$dim) - 1
    if (cn$kind == "L+") { lin <<- c(lin, rows); lin_sign <<- c(lin_sign, rep(1, cn$dim)) }
    else if (cn$kind == "L-") { lin <<- c(lin, rows); lin_sign <<- c(lin_sign, rep(-1, cn$dim)) }
    else if (cn$kind == "L=") eq <<- c(eq, rows)
    else if (cn$kind == "Q" || cn$kind == "QR") socs[[length(socs) + 1]] <<- list(rows = rows, rot = cn$kind == "QR")
    else if (cn$kind != "F") stop(paste("cone", cn$kind))
    r <- r + cn$dim
  }
}
walk(con_cones, 1); walk(var_cones, ncon + 1)
# e = a x + b in K  <=>  h - G x in K with G = -a, h = b.
Gl <- -lin_sign * a[lin, , drop = FALSE]; hl <- lin_sign * b[lin]
Gq <- list(); hq <- list(); dq <- integer(0)
for (q in socs) {
  Ar <- a[q$rows, , drop = FALSE]; br <- b[q$rows]
  if (q$rot) {
    s2 <- sqrt(0.5)
    Ar <- rbind(s2 * (Ar[1, , drop = FALSE] + Ar[2, , drop = FALSE]), s2 * (Ar[1, , drop = FALSE] - Ar[2, , drop = FALSE]),
                Ar[-(1:2), , drop = FALSE])
    br <- c(s2 * (br[1] + br[2]), s2 * (br[1] - br[2]), br[-(1:2)])
  }
  Gq[[length(Gq) + 1]] <- -Ar; hq[[length(hq) + 1]] <- br; dq <- c(dq, nrow(Ar))
}
G <- do.call(rbind, c(list(Gl), Gq)); h <- c(hl, unlist(hq))
A <- NULL; beq <- numeric(0)
if (length(eq)) { A <- a[eq, , drop = FALSE]; beq <- -b[eq] }
ctl <- modifyList(ecos.control(), list(MI_MAX_ITERS = max_iters))
t0 <- Sys.time()
r <- ECOS_csolve(c = sense * cc, G = as(G, "CsparseMatrix"), h = h,
                 dims = list(l = length(lin), q = as.integer(dq), e = 0L),
                 A = if (is.null(A)) NULL else as(A, "CsparseMatrix"), b = beq,
                 int_vars = as.integer(ints + 1), control = ctl)
secs <- as.numeric(Sys.time() - t0, units = "secs")
rc <- r$retcodes
mi <- if ("mi_iter" %in% names(rc)) rc[["mi_iter"]] else NA
cat(rc[["exitFlag"]], rc[["iter"]], mi, sprintf("%.3f", secs), sprintf("%.10g", sum(cc * r$x) + c0), r$infostring, "\n")
