function [nodes, Z] = qs_demo_nodes(Sigma, Z)
% QS_DEMO_NODES  Node set of a random effect: standard normal draws scaled by a covariance.
%   Z = qs_demo_nodes([], Z) centres and whitens the draws Z (r x NQ, NQ > r): the
%   result has mean 0 and sample covariance exactly eye(r), so the node average of
%   a quadratic is exact.
%   nodes = qs_demo_nodes(Sigma, Z) is L * Z with L * L' = Sigma (symmetric square
%   root; a singular or slightly indefinite Sigma is clipped to its positive part).
if isempty(Sigma)
  Z = Z - mean(Z, 2);
  Z = chol(Z * Z' / size(Z, 2), 'lower') \ Z;
  nodes = Z;
  return
end
[Q, L] = eig((Sigma + Sigma') / 2);
nodes = Q * diag(sqrt(max(diag(L), 0))) * Q' * Z;
end
