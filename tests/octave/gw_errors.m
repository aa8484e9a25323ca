function problems = gw_errors(fn, prefix, rejected_text, rejected_id)
% problems = gw_errors(fn, prefix, rejected_text, rejected_id): every error of module fn (one of
% the full-model modules, 14 inputs, or the reduced-model ones, 12 inputs, on either scale),
% with its exact text and the identifier <prefix>:<what>, from tables of cases built on one
% consistent data set (gw_fixture(1)); also which error wins when two inputs are wrong, and
% neighbours of the rejected cases that pass. A rejected knot sequence (the mean knots in every
% case here) must raise rejected_text with rejected_id. Returns one line per failed case.
  full = isempty(strfind(fn, 'quadstats0'));
  F = gw_fixture(1);
  if full
    A = gw_full_args(F);
    names = {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'C', 'D', 'SE', 'NU', 'J'};
    nout = 14;
  else
    A = gw_reduced_args(F);
    names = {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'SE', 'NU', 'J'};
    nout = 10;
  end
  nin = numel(names);
  U = A{6};
  V = A{7};
  id = @(what) [prefix ':' what];
  applies = @(models) strcmp(models, 'both') || strcmp(models, ifelse_model(full));
  problems = {};

  % Input and output counts: {label, number of inputs, number of outputs}; the input count is
  % tested first, and before any class.
  counts = {
    'one input less',             nin - 1, nout
    'one input more',             nin + 1, nout
    'no inputs',                  0,       nout
    'one input and output less',  nin - 1, nout - 1
    'one input less, no outputs', nin - 1, 0
    'the other model''s counts',  26 - nin, 24 - nout
    'one output less',            nin,     nout - 1
    'one output more',            nin,     nout + 1
    '1 output',                   nin,     1
    'no outputs',                 nin,     0
  };
  for k = 1:rows(counts)
    [label, nargs, nouts] = counts{k, :};
    args = [A, A];
    if nargs ~= nin
      text = sprintf('%d inputs required.', nin);
      what = 'nrhs';
    else
      text = sprintf('%d outputs required.', nout);
      what = 'nlhs';
    end
    problems{end + 1} = gw_error_of(fn, args(1:nargs), nouts, text, id(what), label);
  end
  bad_class = gw_with(A, {1, int32(1)});
  problems{end + 1} = gw_error_of(fn, bad_class(1:nin - 1), nout, ...
                                  sprintf('%d inputs required.', nin), id('nrhs'), ...
                                  'counts before classes');

  % Classes: every input as int32 of its own shape, and other classes for some inputs.
  for i = 1:nin
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, int32(A{i})}), nout, ...
        sprintf('Input %s must be a real double array.', names{i}), ...
        id('inputNotRealDouble'), ['int32 ' names{i}]);
  end
  classes = {
    'single T',        'both',    'T',      single(F.T)
    'int32 T 2x3',     'both',    'T',      int32(ones(2, 3))
    'complex X',       'both',    'X',      complex(F.X, 0)
    'logical RNG',     'both',    'RNG',    logical([0 1])
    'char NKV',        'both',    'NKV',    'ab'
    'cell ORV',        'both',    'ORV',    {1, 1, 1}
    'sparse U',        'both',    'U',      sparse(U)
    'sparse V',        'full',    'V',      sparse(V)
    'single V',        'reduced', 'V',      single(V)
    'struct THETA0',   'both',    'THETA0', struct('a', 1)
    'uint8 M',         'both',    'M',      uint8(F.M)
    'sparse C',        'full',    'C',      sparse(F.C)
    'complex D',       'full',    'D',      complex(F.D, 1)
    'logical SE',      'both',    'SE',     true
    'int32 empty NU',  'full',    'NU',     int32(zeros(1, 0))
    'sparse NU',       'reduced', 'NU',     sparse(F.NU)
    'char J',          'both',    'J',      char([2 1])
  };
  for k = 1:rows(classes)
    [label, models, name, value] = classes{k, :};
    if applies(models)
      problems{end + 1} = gw_error_of(fn, gw_with(A, {slot(names, name), value}), nout, ...
          sprintf('Input %s must be a real double array.', name), id('inputNotRealDouble'), label);
    end
  end

  % Shapes, pairs of wrong inputs (the first in the checking order wins), and the checks beyond
  % the shapes: {label, models, {input, value, ...}, text, identifier after the prefix}. The data
  % set has NT = 12, NK = 2, OR = 3 (NM = 5), NTH = 2, NQ = 3, 3 curves of 2 subjects; the
  % full model's U and V are 4 x 3 with KC = KD = 1, the reduced model's 2 x 3.
  nu_msg = 'Input NU must hold finite counts from 0 to 2147483647.';
  j_msg = 'Input J must hold finite counts from 0 to 2147483647.';
  order_msg = 'Input ORV must not be empty (its length is the spline order).';
  u_rows = '#Rows(U) must be at least length(THETA0) + #Columns(C).';
  u_size = 'Input U must hold at least length(THETA0) x #Columns(U) values.';
  v_size = 'Input V must hold at least length(THETA0) x #Columns(U) values.';
  range_msg = 'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.';
  big = @(what) sprintf('Input sizes too large: %s must not exceed 2147483647.', what);
  inc = 'Inputs M, NK and OR inconsistent.';
  cases = {
    'T 2x3',               'both', {'T', ones(2, 3)},            'Input T must be a vector.',       'inputNotVector'
    'X 2x6',               'both', {'X', ones(2, 6)},            'Input X must be a vector.',       'inputNotVector'
    'X of length 11',      'both', {'X', ones(1, 11)},           'Length(X) must equal length(T).', 'lengthMismatch'
    'X 0x12',              'both', {'X', zeros(0, 12)},          'Length(X) must equal length(T).', 'lengthMismatch'
    'X 12x0',              'both', {'X', zeros(12, 0)},          'Length(X) must equal length(T).', 'lengthMismatch'
    'RNG 2x2',             'both', {'RNG', [0 1; 0 1]},          'Input RNG must be a vector.',     'inputNotVector'
    'RNG 1x3',             'both', {'RNG', [0 0.5 1]},           'Length(RNG) must be 2.',          'lengthMismatch'
    'RNG 1x1',             'both', {'RNG', 1},                   'Length(RNG) must be 2.',          'lengthMismatch'
    'RNG 0x2',             'both', {'RNG', zeros(0, 2)},         'Length(RNG) must be 2.',          'lengthMismatch'
    'RNG 2x0',             'both', {'RNG', zeros(2, 0)},         'Length(RNG) must be 2.',          'lengthMismatch'
    'NKV 2x2',             'both', {'NKV', zeros(2, 2)},         'Input NKV must be a vector.',     'inputNotVector'
    'ORV 2x3',             'both', {'ORV', ones(2, 3)},          'Input ORV must be a vector.',     'inputNotVector'
    'THETA0 2x2',          'both', {'THETA0', zeros(2, 2)},      'Input THETA0 must be a vector.',  'inputNotVector'
    'M 2x3',               'both', {'M', ones(2, 3)},            'Input M must be a vector.',       'inputNotVector'
    'M of NK+OR-1',        'both', {'M', F.M(1:4)},              inc,                               'inconsistent'
    'M of NK+OR-1, C, D alike', 'full', {'M', F.M(1:4), 'C', F.C(1:4, :), 'D', F.D(1:4, :)}, inc, 'inconsistent'
    'M of NK+OR+1',        'both', {'M', [F.M 1]},               inc,                               'inconsistent'
    'NKV 0x2 has length 0', 'full', {'NKV', zeros(0, 2)},        inc,                               'inconsistent'
    'ORV 3x0 has length 0', 'reduced', {'ORV', zeros(3, 0)},     inc,                               'inconsistent'
    'C of NM+1 rows',      'full', {'C', zeros(6, 1)},           '#Rows(C) must equal length(M).',  'lengthMismatch'
    'D of NM-1 rows',      'full', {'D', zeros(4, 1)},           '#Rows(D) must equal length(M).',  'lengthMismatch'
    'SE 1x2',              'both', {'SE', [1 1]},                'Input SE must be a scalar.',      'inputNotScalar'
    'SE empty',            'full', {'SE', []},                   'Input SE must be a scalar.',      'inputNotScalar'
    'SE 1x0',              'reduced', {'SE', zeros(1, 0)},       'Input SE must be a scalar.',      'inputNotScalar'
    'NU 2x2',              'both', {'NU', [1 1; 1 1]},           'Input NU must be a vector.',      'inputNotVector'
    'J 2x2',               'both', {'J', [1 1; 1 1]},            'Input J must be a vector.',       'inputNotVector'
    'T and X 2x3',         'full', {'T', ones(2, 3), 'X', ones(2, 3)}, 'Input T must be a vector.', 'inputNotVector'
    'T 2x3, X short',      'reduced', {'T', ones(2, 3), 'X', 1}, 'Input T must be a vector.',       'inputNotVector'
    'X short, RNG 2x2',    'both', {'X', ones(1, 11), 'RNG', eye(2)}, 'Length(X) must equal length(T).', 'lengthMismatch'
    'RNG 1x3, NKV 2x2',    'both', {'RNG', [0 1 2], 'NKV', eye(2)}, 'Length(RNG) must be 2.',       'lengthMismatch'
    'RNG 1x1, M wrong',    'both', {'RNG', 1, 'M', 1},           'Length(RNG) must be 2.',          'lengthMismatch'
    'NKV 2x2, ORV 2x2',    'both', {'NKV', eye(2), 'ORV', eye(2)}, 'Input NKV must be a vector.',   'inputNotVector'
    'ORV 2x2, THETA0 2x2', 'both', {'ORV', eye(2), 'THETA0', eye(2)}, 'Input ORV must be a vector.', 'inputNotVector'
    'THETA0 2x2, M 2x2',   'both', {'THETA0', eye(2), 'M', eye(2)}, 'Input THETA0 must be a vector.', 'inputNotVector'
    'M 2x2, SE 1x2',       'both', {'M', eye(2), 'SE', [1 1]},   'Input M must be a vector.',       'inputNotVector'
    'M wrong, SE 1x2',     'both', {'M', 1, 'SE', [1 1]},        inc,                               'inconsistent'
    'C and D wrong',       'full', {'C', zeros(6, 1), 'D', zeros(7, 1)}, '#Rows(C) must equal length(M).', 'lengthMismatch'
    'C wrong, SE 0',       'full', {'C', zeros(6, 1), 'SE', 0},  '#Rows(C) must equal length(M).',  'lengthMismatch'
    'SE 1x2, NU 2x2',      'both', {'SE', [1 1], 'NU', eye(2)},  'Input SE must be a scalar.',      'inputNotScalar'
    'SE 1x2, J 2x2',       'both', {'SE', [1 1], 'J', eye(2)},   'Input SE must be a scalar.',      'inputNotScalar'
    'NU 2x2, J 2x2',       'both', {'NU', eye(2), 'J', eye(2)},  'Input NU must be a vector.',      'inputNotVector'
    'J 2x2, SE 0',         'both', {'J', eye(2), 'SE', 0},       'Input J must be a vector.',       'inputNotVector'
    'J 2x2, NU negative',  'both', {'J', eye(2), 'NU', [-4 3 5]}, 'Input J must be a vector.',      'inputNotVector'
    'ORV empty, M of 5',   'both', {'ORV', []},                  inc,                               'inconsistent'
    'ORV empty',           'full', {'ORV', [], 'M', F.M(1:2), 'C', F.C(1:2), 'D', F.D(1:2)}, order_msg, 'emptyOrder'
    'ORV empty',           'reduced', {'ORV', [], 'M', F.M(1:2)}, order_msg,                        'emptyOrder'
    'ORV empty, U short',  'reduced', {'ORV', [], 'M', F.M(1:2), 'U', U(1, :)}, order_msg,          'emptyOrder'
    'U of NTH+KC-1 rows',  'full', {'U', F.U(1:2, :)},             u_rows,                            'nodeRows'
    'V of NTH+KD-1 rows',  'full', {'V', F.V(1:2, :)},             '#Rows(V) must be at least length(THETA0) + #Columns(D).', 'nodeRows'
    'V of NQ-1 columns',   'full', {'V', F.V(:, 1:2)},             '#Columns(V) must be at least #Columns(U).', 'nodeColumns'
    'C of 2 columns, U of 3 rows', 'full', {'C', [F.C F.C], 'U', F.U(1:3, :)}, u_rows,                'nodeRows'
    'U rows short, SE 0',  'full', {'U', F.U(1:2, :), 'SE', 0},    u_rows,                            'nodeRows'
    'U of NTH-1 rows',     'reduced', {'U', U(1, :)},            u_size,                            'nodeSize'
    'V of NTH*NQ-1 values', 'reduced', {'V', V(1:end - 1)},      v_size,                            'nodeSize'
    'V of NQ-1 columns',   'reduced', {'V', V(:, 1:2)},          v_size,                            'nodeSize'
    'U short, SE 0',       'reduced', {'U', U(1, :), 'SE', 0},   u_size,                            'nodeSize'
    'length(T) x length(M)', 'both', {'T', zeros(1, 1e5), 'X', zeros(1, 1e5), 'NKV', zeros(1, 21472), ...
                                      'M', zeros(1, 21475), 'C', zeros(21475, 1), 'D', zeros(21475, 1)}, ...
        big('length(T) x length(M)'), 'tooLarge'
    'length(M)^2',         'both', {'NKV', zeros(1, 46338), 'M', zeros(1, 46341), 'C', zeros(46341, 1), ...
                                    'D', zeros(46341, 1)}, ...
        big('length(M)^2'), 'tooLarge'
    'length(M)^2 x #Columns(C)', 'full', {'NKV', zeros(1, 9997), 'M', zeros(1, 1e4), 'C', zeros(1e4, 22), ...
                                          'D', zeros(1e4, 1), 'U', zeros(24, 3)}, ...
        big('length(M)^2 x #Columns(C)'), 'tooLarge'
    'length(M)^2 x #Columns(D)', 'full', {'NKV', zeros(1, 9997), 'M', zeros(1, 1e4), 'C', zeros(1e4, 1), ...
                                          'D', zeros(1e4, 22), 'V', zeros(24, 3)}, ...
        big('length(M)^2 x #Columns(D)'), 'tooLarge'
    '#Rows(U)^2',          'full', {'U', zeros(46341, 3)},       big('#Rows(U)^2'), 'tooLarge'
    '#Columns(U)^2',       'both', {'U', zeros(rows(U), 46341), 'V', zeros(rows(V), 46341)}, ...
        big('#Columns(U)^2'), 'tooLarge'
    '#Rows(V)^2',          'full', {'V', zeros(46341, 3)},       big('#Rows(V)^2'), 'tooLarge'
    'length(THETA0)^2',    'reduced', {'THETA0', zeros(1, 46341), 'U', zeros(46341, 0)}, ...
        big('length(THETA0)^2'), 'tooLarge'
    '#Columns(U)^2 x length(THETA0)', 'both', {'U', zeros(rows(U), 32769), 'V', zeros(rows(V), 32769)}, ...
        big('#Columns(U)^2 x length(THETA0)'), 'tooLarge'
    'length(NU) x #Rows(V)', 'full', {'NU', zeros(1, 1e5), 'V', zeros(21475, 3)}, ...
        big('length(NU) x #Rows(V)'), 'tooLarge'
    '#Rows(V)^2 x length(NU)', 'full', {'NU', zeros(1, 2148), 'V', zeros(1000, 3)}, ...
        big('#Rows(V)^2 x length(NU)'), 'tooLarge'
    'length(J) x #Rows(U)', 'full', {'J', zeros(1, 1e5), 'U', zeros(21475, 3)}, ...
        big('length(J) x #Rows(U)'), 'tooLarge'
    '#Rows(U)^2 x length(J)', 'full', {'J', zeros(1, 2148), 'U', zeros(1000, 3)}, ...
        big('#Rows(U)^2 x length(J)'), 'tooLarge'
    'length(NU) x length(THETA0)', 'reduced', {'NU', zeros(1, 1e5), 'THETA0', zeros(1, 21475), ...
                                               'U', zeros(21475, 1), 'V', zeros(21475, 1)}, ...
        big('length(NU) x length(THETA0)'), 'tooLarge'
    'length(THETA0)^2 x length(NU)', 'reduced', {'NU', zeros(1, 2148), 'THETA0', zeros(1, 1000), ...
                                                 'U', zeros(1000, 1), 'V', zeros(1000, 1)}, ...
        big('length(THETA0)^2 x length(NU)'), 'tooLarge'
    'length(J) x length(THETA0)', 'reduced', {'J', zeros(1, 1e5), 'THETA0', zeros(1, 21475), ...
                                              'U', zeros(21475, 1), 'V', zeros(21475, 1)}, ...
        big('length(J) x length(THETA0)'), 'tooLarge'
    'length(THETA0)^2 x length(J)', 'reduced', {'J', zeros(1, 2148), 'THETA0', zeros(1, 1000), ...
                                                'U', zeros(1000, 1), 'V', zeros(1000, 1)}, ...
        big('length(THETA0)^2 x length(J)'), 'tooLarge'
    'THETA0 empty, RNG [1 1]',   'full', {'THETA0', [], 'RNG', [1 1]},           range_msg, 'range'
    'THETA0 empty, RNG [1 0]',   'full', {'THETA0', [], 'RNG', [1 0]},           range_msg, 'range'
    'THETA0 empty, RNG [NaN 1]', 'full', {'THETA0', zeros(1, 0), 'RNG', [NaN 1]}, range_msg, 'range'
    'THETA0 empty, RNG [2 2]',   'reduced', {'THETA0', [], 'RNG', [2 2]},        range_msg, 'range'
    'THETA0 empty, RNG [1 -1]',  'reduced', {'THETA0', [], 'RNG', [1 -1]},       range_msg, 'range'
    'THETA0 empty, RNG [0 NaN]', 'reduced', {'THETA0', [], 'RNG', [0 NaN]},      range_msg, 'range'
    'SE 0',                'both', {'SE', 0},                    'Input SE must not be zero.',      'zeroSE'
    'SE -0',               'both', {'SE', -0},                   'Input SE must not be zero.',      'zeroSE'
    'SE 1e-170',           'both', {'SE', 1e-170},               'Input SE is too small: SE^2 underflows to zero.', 'zeroSE'
    'NU with -1',          'both', {'NU', [4 -1 5]},             nu_msg,                            'badCount'
    'NU with NaN',         'both', {'NU', [4 NaN 5]},            nu_msg,                            'badCount'
    'NU with Inf',         'both', {'NU', [4 3 Inf]},            nu_msg,                            'badCount'
    'NU with -Inf',        'both', {'NU', [-Inf 3 5]},           nu_msg,                            'badCount'
    'NU with 2^31',        'both', {'NU', [4 3 2^31]},           nu_msg,                            'badCount'
    'J with -1',           'both', {'J', [-1 1]},                j_msg,                             'badCount'
    'J with -1.5',         'both', {'J', [-1.5 1]},              j_msg,                             'badCount'
    'J with NaN',          'both', {'J', [2 NaN]},               j_msg,                             'badCount'
    'J with Inf',          'both', {'J', [2 Inf]},               j_msg,                             'badCount'
    'J with 2^31',         'both', {'J', [2 2^31]},              j_msg,                             'badCount'
    'J adds up to 4 > 3',  'both', {'J', [2 2]},                 'Curve counts in J add up to more than length(NU).', 'curveCount'
    'NU adds up to 13 > 12', 'both', {'NU', [4 3 6]},            'Observation counts in NU add up to more than length(T).', 'observationCount'
    'NU of the reached curves 13 > 12', 'both', {'NU', [4 3 6 1], 'J', [2 2]}, ...
        'Observation counts in NU add up to more than length(T).', 'observationCount'
    'SE 0, NU NaN',        'both', {'SE', 0, 'NU', [NaN 3 5]},   'Input SE must not be zero.',      'zeroSE'
    'NU NaN, J too many',  'both', {'NU', [NaN 3 5], 'J', [2 2]}, nu_msg,                           'badCount'
    'J too many, NU too many', 'both', {'J', [3 1], 'NU', [5 4 5]}, 'Curve counts in J add up to more than length(NU).', 'curveCount'
  };
  for k = 1:rows(cases)
    [label, models, mods, text, what] = cases{k, :};
    if applies(models)
      problems{end + 1} = gw_error_of(fn, gw_with(A, by_slot(names, mods)), nout, text, id(what), label);
    end
  end
  rejected = {
    'rejected knots (RNG [1 0])',    {'RNG', [1 0]}
    'rejected knots (THETA0 1000)',  {'THETA0', [1000 0]}
    'rejected knots (THETA0 -1000)', {'THETA0', [-1000 0]}
  };
  for k = 1:rows(rejected)
    problems{end + 1} = gw_error_of(fn, gw_with(A, by_slot(names, rejected{k, 2})), nout, ...
                                    rejected_text, rejected_id, rejected{k, 1});
  end

  % Neighbours of the rejected cases that pass: a row T with a column X, RNG as a column,
  % NU parts of 0 (-0.5), fewer curves reached than NU holds, fewer observations than T, ...
  passing = {
    'column X',                 'both',    {'X', F.X(:)}
    'RNG 2x1',                  'both',    {'RNG', [0; 1]}
    'NU with -0.5',             'both',    {'NU', [4 3 -0.5], 'J', [2 1], 'T', F.T(1:7), 'X', F.X(1:7)}
    'J reaching 2 of 3 curves', 'both',    {'J', [2 0]}
    'NU below length(T)',       'both',    {'NU', [4 3 4]}
    'NU of unreached curves',   'both',    {'NU', [4 3 1e9], 'J', [1 1]}
    'THETA0 empty, RNG [0 1]',  'full',    {'THETA0', []}
    'THETA0 empty, RNG [0 1]',  'reduced', {'THETA0', [], 'U', zeros(0, 3), 'V', []}
    'V of NQ+2 columns',        'full',    {'V', [F.V, F.V(:, 1:2)]}
    'U of 4 rows',              'reduced', {'U', F.U}
    'V as a row of NTH*NQ',     'reduced', {'V', V(:)'}
    'SE negative',              'both',    {'SE', -0.5}
  };
  for k = 1:rows(passing)
    [label, models, mods] = passing{k, :};
    if ~applies(models)
      continue;
    end
    try
      gw_call(fn, gw_with(A, by_slot(names, mods)), nout);
    catch err
      problems{end + 1} = sprintf('%s: unexpected error "%s"', label, err.message);
    end
  end
end

function model = ifelse_model(full)
  if full
    model = 'full';
  else
    model = 'reduced';
  end
end

% Slot of the input called name.
function i = slot(names, name)
  i = find(strcmp(names, name));
end

% {name, value, ...} as {slot, value, ...}; inputs the module does not have (C and D of the
% reduced model) are left out.
function mods = by_slot(names, named)
  mods = {};
  for k = 1:2:numel(named)
    i = slot(names, named{k});
    if ~isempty(i)
      mods(end + 1:end + 2) = {i, named{k + 1}};
    end
  end
end
