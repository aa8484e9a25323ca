#pragma once
// Likelihoods and weights of one subject on the log scale, from the log-densities of its
// curves: log L_c(a) = logsumexp_b(log f_cab) - log NQ, log Pi(a) = sum_c log L_c(a),
// LOGLIK = logsumexp_a(log Pi(a)) - log NQ, and the posterior weights
// w_sa = exp(log Pi(a) - max_a') / sum_a' exp(log Pi(a') - max_a') and
// w_cab = w_sa exp(log f_cab - m_ca) / sum_b' exp(log f_cab' - m_ca), m_ca = max_b log f_cab:
// every exponential has an argument <= 0, every weight lies in [0, 1]. These are the natural
// scale's weights Pi(a) / (NQ L) and (Pi(a) / L_c(a)) (f_cab / NQ) / (NQ L).

namespace qs {

// Layout: curve k = 0..J-1, nodes a, b = 0..NQ-1.
// F: J x NQ x NQ, log f_cab at (k NQ + a) NQ + b; on return w_cab wherever (a, c) counts.
// log_lc: J x NQ (out), log L_c(a) at k NQ + a. counted: J x NQ (out), 1 where log L_c(a) is
// not -inf (NaN counts, with NaN weights). curve_counted: J (out), 1 where some (a, c) counts.
// wsa: NQ (out), w_sa (NaN when LOGLIK is NaN). log_nq = log NQ.
// Returns LOGLIK: -inf when the subject's likelihood is zero (wsa and the curve weights then
// are not written), NaN when a log-density is NaN. One exponential per (c, a, b) and per a,
// one logarithm per (c, a) and one for LOGLIK.
double log_weights(double* F, int J, int NQ, double log_nq, double* log_lc,
                   unsigned char* counted, unsigned char* curve_counted, double* wsa);

}  // namespace qs
