#pragma once
// The few LAPACK and BLAS routines the propagation step calls, declared for the Fortran
// interface of the linked OpenBLAS (32-bit integers). gfortran passes the length of every
// character argument as a hidden trailing size_t; they are declared so the calls match.
#include <cstddef>

using lapack_int = int;

extern "C" {
// Symmetric eigendecomposition, divide and conquer: fastest for all eigenvectors, but its
// workspace is about 2 n^2 doubles.
void dsyevd_(const char* jobz, const char* uplo, const lapack_int* n, double* a, const lapack_int* lda,
             double* w, double* work, const lapack_int* lwork, lapack_int* iwork, const lapack_int* liwork,
             lapack_int* info, std::size_t jobz_len, std::size_t uplo_len);

// Symmetric eigendecomposition, relatively robust representations: eigenvectors go to a
// separate matrix z and the workspace is O(n).
void dsyevr_(const char* jobz, const char* range, const char* uplo, const lapack_int* n, double* a,
             const lapack_int* lda, const double* vl, const double* vu, const lapack_int* il,
             const lapack_int* iu, const double* abstol, lapack_int* m, double* w, double* z,
             const lapack_int* ldz, lapack_int* isuppz, double* work, const lapack_int* lwork,
             lapack_int* iwork, const lapack_int* liwork, lapack_int* info, std::size_t jobz_len,
             std::size_t range_len, std::size_t uplo_len);

// C = alpha A A^T + beta C (trans "N"), one triangle of C.
void dsyrk_(const char* uplo, const char* trans, const lapack_int* n, const lapack_int* k,
            const double* alpha, const double* a, const lapack_int* lda, const double* beta, double* c,
            const lapack_int* ldc, std::size_t uplo_len, std::size_t trans_len);

// Dense general solve by LU with partial pivoting.
void dgesv_(const lapack_int* n, const lapack_int* nrhs, double* a, const lapack_int* lda, lapack_int* ipiv,
            double* b, const lapack_int* ldb, lapack_int* info);
}
