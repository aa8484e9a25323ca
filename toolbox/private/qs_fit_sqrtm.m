function S = qs_fit_sqrtm(Sigma)
% QS_FIT_SQRTM  Symmetric square root of a covariance, S * S = Sigma for Sigma >= 0.
%   [Q, L] = eig((Sigma + Sigma') / 2); S = Q * diag(sqrt(max(diag(L), 0))) * Q'.
%   Negative eigenvalues (rounding of a singular Sigma) count as 0.
if isempty(Sigma)
  S = Sigma;
  return
end
[Q, L] = eig((Sigma + Sigma') / 2);
S = Q * diag(sqrt(max(diag(L), 0))) * Q';
end
