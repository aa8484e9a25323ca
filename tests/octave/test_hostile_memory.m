function test_hostile_memory()
% Many calls of both modules in one Octave process, valid ones and every kind of failing one
% (the host error does not return, so each failure path must release what the call allocated
% before raising it). The resident memory of the process (VmRSS) must stay flat: after a
% warm-up, a second round of the same calls may not grow it by more than a small bound, while a
% leak of the large outputs on any path would grow it by tens of megabytes. The last valid call
% must return exactly what the first one did (nothing is kept between calls).

  rounds = 1000;
  bound_kb = 8 * 1024;   % a leaked EUU (3 x 3 x 400 doubles, 28 KB) per call would add 28 MB

  cases = memory_cases();
  first = cell(1, 2);
  [first{1}, first{2}] = valid_results();

  for k = 1:20
    run_all(cases);
  end
  rss0 = vmrss_kb();
  for k = 1:rounds
    run_all(cases);
  end
  rss1 = vmrss_kb();
  for k = 1:rounds
    run_all(cases);
  end
  rss2 = vmrss_kb();

  printf('VmRSS: %d kB after warm-up, %d kB after %d rounds, %d kB after %d more (%d cases a round)\n', ...
         rss0, rss1, rounds, rss2, rounds, numel(cases));
  if rss2 - rss1 > bound_kb
    error('test_hostile_memory: VmRSS grew by %d kB over %d rounds of %d calls', ...
          rss2 - rss1, rounds, numel(cases));
  end
  if rss2 - rss0 > 2 * bound_kb
    error('test_hostile_memory: VmRSS grew by %d kB over %d rounds of %d calls', ...
          rss2 - rss0, 2 * rounds, numel(cases));
  end

  last = cell(1, 2);
  [last{1}, last{2}] = valid_results();
  for m = 1:2
    for k = 1:numel(first{m})
      if ~isequaln(first{m}{k}, last{m}{k})
        error('test_hostile_memory: module %d output %d differs between the first and the last call', m, k);
      end
    end
  end
end

function kb = vmrss_kb()
  status = fileread('/proc/self/status');
  tok = regexp(status, 'VmRSS:\s*(\d+)\s*kB', 'tokens', 'once');
  kb = str2double(tok{1});
end

% One subject with one curve of 3 observations and 399 subjects without curves, so the
% subject-level outputs are large while each call evaluates only NQ^2 = 4 node pairs 3 times.
function [A, B] = base_args()
  ns = 400;
  T = [0.1 0.5 0.9]; X = [0.2; 0.4; 0.3]; RNG = [0 1];
  NKV = zeros(1, 2); ORV = zeros(1, 4);
  U = [0.1 -0.1; 0.2 -0.2; 0.1 0.2]; V = [-0.1 0.1; 0.2 -0.2; 0.3 0.1];
  THETA0 = [0; 0]; M = [0.1; 0.2; 0.3; 0.2; 0.1; 0]; C = 0.1 * ones(6, 1); D = [0.2; 0.1; 0; 0.1; 0.2; 0.1];
  SE = 0.5; NU = 3; J = [1 zeros(1, ns - 1)];
  A = {T, X, RNG, NKV, ORV, U, V, THETA0, M, C, D, SE, NU, J};
  B = {T, X, RNG, NKV, ORV, U(1:2, :), V(1:2, :), THETA0, M, SE, NU, J};
end

function [full, reduced] = valid_results()
  [A, B] = base_args();
  full = cell(1, 14);
  [full{:}] = quadstats_mex(A{:});
  reduced = cell(1, 10);
  [reduced{:}] = quadstats0_mex(B{:});
end

% Each case: {module, inputs, number of outputs, true when the call must succeed}.
function cases = memory_cases()
  [A, B] = base_args();
  cases = {};
  mods = {{'quadstats_mex', A, 14}, {'quadstats0_mex', B, 10}};
  for m = 1:2
    name = mods{m}{1}; args = mods{m}{2}; nout = mods{m}{3};
    cases{end+1} = {name, args, nout, true};
    cases{end+1} = {name, args(1:end-1), nout, false};               % too few inputs
    cases{end+1} = {name, args, nout - 1, false};                    % too few outputs
    bad = args; bad{1} = int32([1 2 3]); cases{end+1} = {name, bad, nout, false};  % class
    bad = args; bad{2} = single(bad{2}); cases{end+1} = {name, bad, nout, false};
    bad = args; bad{1} = complex(bad{1}, 1); cases{end+1} = {name, bad, nout, false};
    bad = args; bad{1} = sparse(bad{1}); cases{end+1} = {name, bad, nout, false};
    bad = args; bad{1} = ones(2, 3); cases{end+1} = {name, bad, nout, false};  % shape
    bad = args; bad{end - 1} = -1; cases{end+1} = {name, bad, nout, false};    % NU count
    bad = args; bad{end}(1) = 5; cases{end+1} = {name, bad, nout, false};      % J adds past NCV
    bad = args; bad{7}(1, 2) = 1e3; cases{end+1} = {name, bad, nout, false};   % knot rejected
    bad = args; bad{end - 2} = 0; cases{end+1} = {name, bad, nout, false};     % SE = 0
  end
end

function run_all(cases)
  for k = 1:numel(cases)
    c = cases{k};
    out = cell(1, c{3});
    ok = true;
    try
      [out{:}] = feval(c{1}, c{2}{:});
    catch
      ok = false;
    end
    if ok ~= c{4}
      error('test_hostile_memory: case %d of %s: ok = %d, expected %d', k, c{1}, ok, c{4});
    end
  end
end
