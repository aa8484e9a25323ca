function test_hostile_inputs()
% Hostile input through the real host: every input of both modules as every kind of array that
% is not a real full double array; node matrices with 2^31 columns and no data; NaN and
% infinities in every input. Each call is rejected with its identifier and a message naming the
% input, or returns; no input variable is ever changed (Octave shares data between variables,
% so a module that wrote into an input would change the caller's copies too).

  problems = {};
  mods = {{'quadstats_mex', 'quadstats', 14, {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'C', 'D', 'SE', 'NU', 'J'}}, ...
          {'quadstats0_mex', 'quadstats0', 10, {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'SE', 'NU', 'J'}}};
  for m = 1:2
    [fname, prefix, nout, names] = mods{m}{:};
    A = base_args(m == 1);
    problems = [problems, wrong_kinds(fname, prefix, nout, names, A)];
    problems = [problems, past_32_bits(fname, prefix, nout, names, A, m == 1)];
    problems = [problems, non_finite(fname, prefix, nout, names, A)];
  end
  problems = problems(~cellfun(@isempty, problems));
  if ~isempty(problems)
    error('test_hostile_inputs: %d failure(s):\n  %s', numel(problems), strjoin(problems, "\n  "));
  end
end

% 2 subjects with 2 curves of 3 observations each on [0 10]; NK = 2, OR = 4, NTH = 2, NQ = 2,
% KC = KD = 1 in the full model (3 x 2 node matrices), NTH-row node matrices in the reduced one.
function A = base_args(full)
  T = [1 5 9 2 6 8 1 4 9 3 5 7];
  X = [0.1 0.5 0.2 0.3 0.4 0.1 0.2 0.6 0.3 0.1 0.2 0.5]';
  U = [0.1 -0.2; -0.1 0.1; 0.2 -0.1];
  V = [-0.1 0.1; 0.2 -0.2; 0.1 0.3];
  M = [0.1 0.2 0.3 0.2 0.1 0]';
  if full
    A = {T, X, [0 10], [0 0], [0 0 0 0], U, V, [0; 0], M, 0.1 * ones(6, 1), ...
         [0.2 0.1 0 0.1 0.2 0.1]', 0.5, [3 3 3 3], [2 2]};
  else
    A = {T, X, [0 10], [0 0], [0 0 0 0], U(1:2, :), V(1:2, :), [0; 0], M, 0.5, [3 3 3 3], [2 2]};
  end
end

% Calls fname; returns {ok, identifier, message, outputs}. Checks that no input changed.
function [r, problem] = try_call(fname, A, nout, label)
  copies = A;
  for i = 1:numel(copies)
    if isnumeric(copies{i}) && ~isempty(copies{i})
      copies{i}(1) = copies{i}(1);  % a private copy of the data, not a shared one
    end
  end
  out = cell(1, nout);
  r = struct('ok', true, 'id', '', 'message', '', 'out', {out});
  try
    [out{:}] = feval(fname, A{:});
    r.out = out;
  catch err
    r.ok = false;
    r.id = err.identifier;
    r.message = err.message;
  end
  problem = '';
  for i = 1:numel(A)
    if ~isequaln(A{i}, copies{i}) || ~strcmp(class(A{i}), class(copies{i}))
      problem = sprintf('%s: input %d changed by the call', label, i);
    end
  end
end

function p = expect_error(fname, A, nout, id, text, label)
  [r, p] = try_call(fname, A, nout, label);
  if ~isempty(p), return; end
  if r.ok
    p = sprintf('%s: returned, expected "%s"', label, text);
  elseif ~strcmp(r.id, id) || ~strcmp(r.message, [fname ': ' text])
    p = sprintf('%s: [%s] "%s", expected [%s] "%s: %s"', label, r.id, r.message, id, fname, text);
  end
end

function problems = wrong_kinds(fname, prefix, nout, names, A)
  problems = {};
  kinds = {'single', @(x) single(x); 'int8', @(x) int8(x); 'int32', @(x) int32(x); ...
           'uint64', @(x) uint64(abs(x)); 'logical', @(x) x ~= 0; 'char', @(x) char(65 + 0 * x); ...
           'cell', @(x) num2cell(x); 'struct', @(x) struct('v', x); 'function handle', @(x) @sin; ...
           'complex', @(x) complex(x, 1); 'sparse', @(x) sparse(x); 'sparse logical', @(x) sparse(x ~= 0); ...
           'empty int32', @(x) zeros(0, 1, 'int32'); 'true', @(x) true};
  for i = 1:numel(names)
    for k = 1:rows(kinds)
      B = A;
      B{i} = kinds{k, 2}(A{i});
      label = sprintf('%s, %s as %s', fname, names{i}, kinds{k, 1});
      problems{end + 1} = expect_error(fname, B, nout, [prefix ':inputNotRealDouble'], ...
                                       ['Input ' names{i} ' must be a real double array.'], label);
    end
  end
end

% Node matrices of 46341 and 2^31 columns with no rows (NTH = KC = KD = 0): NQ^2 is past 32 bits.
function problems = past_32_bits(fname, prefix, nout, names, A, full)
  problems = {};
  for nq = [46341, 2^31, 2^32 + 1]
    B = A;
    B{strcmp(names, 'THETA0')} = zeros(0, 1);
    B{strcmp(names, 'U')} = zeros(0, nq);
    B{strcmp(names, 'V')} = zeros(0, nq);
    if full
      B{strcmp(names, 'C')} = zeros(6, 0);
      B{strcmp(names, 'D')} = zeros(6, 0);
    end
    problems{end + 1} = expect_error(fname, B, nout, [prefix ':tooLarge'], ...
        'Input sizes too large: #Columns(U)^2 must not exceed 2147483647.', ...
        sprintf('%s, U and V 0 x %d', fname, nq));
  end
end

function problems = non_finite(fname, prefix, nout, names, A)
  problems = {};
  [base, p] = try_call(fname, A, nout, [fname ', base call']);
  problems{end + 1} = p;
  if ~base.ok
    problems{end + 1} = sprintf('%s: base call failed: %s', fname, base.message);
    return;
  end
  upper_name = upper(prefix);
  for i = 1:numel(names)
    for v = [NaN, Inf, -Inf]
      B = A;
      B{i}(1) = v;
      label = sprintf('%s, %s(1) = %g', fname, names{i}, v);
      [r, p] = try_call(fname, B, nout, label);
      problems{end + 1} = p;
      switch names{i}
        case {'NU', 'J'}
          if r.ok || ~strcmp(r.id, [prefix ':badCount'])
            problems{end + 1} = sprintf('%s: [%s] %s, expected the count error', label, r.id, r.message);
          end
        case {'U', 'V', 'THETA0'}
          if isnan(v)
            if ~r.ok || ~all(isnan(r.out{nout - 4}))
              problems{end + 1} = sprintf('%s: expected NaN likelihoods (%s)', label, r.message);
            end
          elseif r.ok || ~strcmp(r.message, [fname ': ' upper_name ' is returning an error flag.'])
            problems{end + 1} = sprintf('%s: [%s] %s, expected the error flag', label, r.id, r.message);
          end
        case {'NKV', 'ORV'}
          if ~r.ok || ~isequaln(r.out, base.out)
            problems{end + 1} = sprintf('%s: the values of %s must not matter', label, names{i});
          end
        otherwise
          if ~r.ok && isempty(strfind(r.message, 'RNG')) && ...
             ~strcmp(r.message, [fname ': ' upper_name ' is returning an error flag.'])
            problems{end + 1} = sprintf('%s: [%s] %s', label, r.id, r.message);
          end
      end
    end
  end
end
