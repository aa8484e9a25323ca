function test_quadstats_mex_properties()
% Properties of both modules on seeded random data sets (gw_random_data):
% - the posterior weights sum to one: a node row that is constant comes back as that constant
%   in EU / EV (and its square in EUU / EVV);
% - SUU and SVV are the sums of the EUU and EVV slices;
% - with one node, EU, EV, EUU are the node itself, SRSS is the plain residual sum of squares,
%   tied to LIK by log LIK = -SRSS / (2 SE^2) - NT / 2 * log(6.283185308 SE^2), whatever SE;
% - swapping two subjects (with their curves and observations) swaps their LIK entries, EU
%   rows and EUU slices, permutes the curve rows, and leaves the sums unchanged;
% - the reduced module equals the full one (outputs 1-5 and 10-14) when C and D have no
%   columns and the node matrices have NTH rows;
% - with no amplitude terms SRSS = sum(X.^2) - 2 M*SBX + M*SBB*M'.
  problems = {};
  swaps = 0;
  for seed = 1:10
    F = gw_random_data(seed);
    tag = sprintf('seed %d', seed);
    nth = numel(F.THETA0);
    ru = rows(F.U);
    rv = rows(F.V);
    ns = numel(F.J);
    ncv = numel(F.NU);
    o = gw_call('quadstats_mex', gw_full_args(F), 14);
    if ~all(o{10} > 0)
      problems{end + 1} = sprintf('%s: a subject likelihood is not positive: %s', tag, mat2str(o{10}'));
      continue;
    end

    problems{end + 1} = gw_near([tag ': SUU = sum of EUU'], o{1}, sum(o{13}, 3), 1e-12);
    problems{end + 1} = gw_near([tag ': SVV = sum of EVV'], o{2}, sum(o{14}, 3), 1e-12);

    Fc = F;
    Fc.U(end, :) = 0.7;
    Fc.V(end, :) = -1.3;
    oc = gw_call('quadstats_mex', gw_full_args(Fc), 14);
    problems{end + 1} = gw_near([tag ': EU of a constant row'], oc{11}(:, end), 0.7 * ones(ns, 1), 1e-12);
    problems{end + 1} = gw_near([tag ': EV of a constant row'], oc{12}(:, end), -1.3 * ones(ncv, 1), 1e-12);
    problems{end + 1} = gw_near([tag ': EUU of a constant row'], squeeze(oc{13}(end, end, :)), 0.49 * ones(ns, 1), 1e-12);
    problems{end + 1} = gw_near([tag ': EVV of a constant row'], squeeze(oc{14}(end, end, :)), 1.69 * ones(ncv, 1), 1e-12);
    problems{end + 1} = gw_near([tag ': constant rows leave LIK'], oc{10}, o{10}, 0);

    F1 = F;
    F1.U = F.U(:, 1);
    F1.V = F.V(:, 1);
    o1 = gw_call('quadstats_mex', gw_full_args(F1), 14);
    problems{end + 1} = gw_near([tag ', NQ = 1: EU'], o1{11}, repmat(F1.U', ns, 1), 1e-13);
    problems{end + 1} = gw_near([tag ', NQ = 1: EV'], o1{12}, repmat(F1.V', ncv, 1), 1e-13);
    problems{end + 1} = gw_near([tag ', NQ = 1: EUU'], o1{13}, repmat(F1.U * F1.U', [1 1 ns]), 1e-13);
    se2 = F.SE ^ 2;
    rss = -2 * se2 * (sum(log(o1{10})) + numel(F.T) / 2 * log(6.283185308 * se2));
    problems{end + 1} = gw_near([tag ', NQ = 1: SRSS from LIK'], o1{5}, rss, 1e-9);
    F1.SE = 2.5 * F.SE;
    o1s = gw_call('quadstats_mex', gw_full_args(F1), 14);
    problems{end + 1} = gw_near([tag ', NQ = 1: SRSS whatever SE'], o1s{5}, o1{5}, 1e-12);

    if ns >= 2
      swaps = swaps + 1;
      [Fs, pc] = swap_first_subjects(F);
      os = gw_call('quadstats_mex', gw_full_args(Fs), 14);
      ps = [2 1 3:ns];
      problems{end + 1} = gw_near([tag ', swapped: LIK'], os{10}, o{10}(ps), 1e-13);
      problems{end + 1} = gw_near([tag ', swapped: EU'], os{11}, o{11}(ps, :), 1e-12);
      problems{end + 1} = gw_near([tag ', swapped: EUU'], os{13}, o{13}(:, :, ps), 1e-12);
      problems{end + 1} = gw_near([tag ', swapped: EV'], os{12}, o{12}(pc, :), 1e-12);
      problems{end + 1} = gw_near([tag ', swapped: EVV'], os{14}, o{14}(:, :, pc), 1e-12);
      for k = 1:9
        problems{end + 1} = gw_near(sprintf('%s, swapped: output %d', tag, k), os{k}, o{k}, 1e-11);
      end
    end

    Fr = F;
    Fr.C = zeros(numel(F.M), 0);
    Fr.D = zeros(numel(F.M), 0);
    Fr.U = F.U(1:nth, :);
    Fr.V = F.V(1:nth, :);
    full = gw_call('quadstats_mex', gw_full_args(Fr), 14);
    reduced = gw_call('quadstats0_mex', gw_reduced_args(Fr), 10);
    pairs = [1:5, 10:14];
    for k = 1:10
      problems{end + 1} = gw_near(sprintf('%s: reduced output %d = full output %d', tag, k, ...
                                  pairs(k)), reduced{k}, full{pairs(k)}, 1e-12);
    end
    xx = sum(F.X .^ 2);
    for m = {{'full', full{3}, full{4}, full{5}}, {'reduced', reduced{3}, reduced{4}, reduced{5}}}
      [label, sbb, sbx, srss] = m{1}{:};
      identity = xx - 2 * F.M * sbx + F.M * sbb * F.M';
      problems{end + 1} = gw_near(sprintf('%s, %s: SRSS = X''X - 2 M SBX + M SBB M''', tag, label), ...
                                  srss / xx, identity / xx, 1e-10);
    end
  end
  if swaps == 0
    problems{end + 1} = 'no data set had two subjects to swap';
  end
  gw_report('test_quadstats_mex_properties', problems);
end

function [G, pc] = swap_first_subjects(F)
% The data set with subjects 1 and 2 exchanged, their curves and observations with them;
% pc(c) is the old index of new curve c.
  j1 = F.J(1);
  j2 = F.J(2);
  ncv = numel(F.NU);
  pc = [j1 + (1:j2), 1:j1, (j1 + j2 + 1):ncv];
  first = [0, cumsum(F.NU)];
  idx = [];
  for c = pc
    idx = [idx, first(c) + (1:F.NU(c))];
  end
  G = F;
  G.T = F.T(idx);
  G.X = F.X(idx);
  G.NU = F.NU(pc);
  G.J = F.J([2 1 3:end]);
end
