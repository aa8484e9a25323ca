function test_quadstats_mex_errors()
% Every error of quadstats_mex, with its exact text and identifier, from a table of cases
% built on one consistent data set; also which error wins when two inputs are wrong.
  F = gw_fixture(1);
  A = gw_full_args(F);
  [iT, iX, iRNG, iNKV, iORV, iU, iV, iTH, iM, iC, iD, iSE, iNU, iJ] = deal(1, 2, 3, 4, 5, 6, 7, ...
                                                                        8, 9, 10, 11, 12, 13, 14);
  names = {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'C', 'D', 'SE', 'NU', 'J'};
  fn = 'quadstats_mex';
  vec = 'quadstats:inputNotVector';
  len = 'quadstats:lengthMismatch';
  big = 'quadstats:tooLarge';
  cnt = 'quadstats:badCount';
  nu_msg = 'Input NU must hold finite counts from 0 to 2147483647.';
  j_msg = 'Input J must hold finite counts from 0 to 2147483647.';
  problems = {};

  % Input and output counts: {label, number of inputs, number of outputs}.
  counts = {
    '13 inputs',                13, 14, '14 inputs required.',  'quadstats:nrhs'
    '15 inputs',                15, 14, '14 inputs required.',  'quadstats:nrhs'
    'no inputs',                 0, 14, '14 inputs required.',  'quadstats:nrhs'
    '13 inputs, 13 outputs',    13, 13, '14 inputs required.',  'quadstats:nrhs'
    '13 inputs, no outputs',    13,  0, '14 inputs required.',  'quadstats:nrhs'
    '13 outputs',               14, 13, '14 outputs required.', 'quadstats:nlhs'
    '15 outputs',               14, 15, '14 outputs required.', 'quadstats:nlhs'
    '1 output',                 14,  1, '14 outputs required.', 'quadstats:nlhs'
    'no outputs',               14,  0, '14 outputs required.', 'quadstats:nlhs'
  };
  for k = 1:rows(counts)
    args = [A, A];
    problems{end + 1} = gw_error_of(fn, args(1:counts{k, 2}), counts{k, 3}, counts{k, 4}, ...
                                    counts{k, 5}, counts{k, 1});
  end
  bad_class = A;
  bad_class{iT} = int32(1);
  problems{end + 1} = gw_error_of(fn, bad_class(1:13), 14, '14 inputs required.', ...
                                  'quadstats:nrhs', 'counts before classes');

  % Classes: every input as int32 of its own shape, and other classes for some inputs.
  for i = 1:14
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, int32(A{i})}), 14, ...
        sprintf('Input %s must be a real double array.', names{i}), ...
        'quadstats:inputNotRealDouble', ['int32 ' names{i}]);
  end
  classes = {
    'single T',        iT,   single(F.T)
    'complex X',       iX,   complex(F.X, 0)
    'logical RNG',     iRNG, logical([0 1])
    'char NKV',        iNKV, 'ab'
    'cell ORV',        iORV, {1, 1, 1}
    'sparse U',        iU,   sparse(F.U)
    'sparse V',        iV,   sparse(F.V)
    'struct THETA0',   iTH,  struct('a', 1)
    'uint8 M',         iM,   uint8(F.M)
    'sparse C',        iC,   sparse(F.C)
    'complex D',       iD,   complex(F.D, 1)
    'logical SE',      iSE,  true
    'int32 empty NU',  iNU,  int32(zeros(1, 0))
    'char J',          iJ,   char([2 1])
  };
  for k = 1:rows(classes)
    i = classes{k, 2};
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, classes{k, 3}}), 14, ...
        sprintf('Input %s must be a real double array.', names{i}), ...
        'quadstats:inputNotRealDouble', classes{k, 1});
  end

  % Shapes, then pairs of wrong inputs (the first in the checking order wins), then the checks
  % beyond the shapes: {label, {input, value, ...}, text, identifier}.
  M4 = F.M(1:4);
  cases = {
    'T 2x3',              {iT, ones(2, 3)},                      'Input T must be a vector.',           vec
    'X 2x6',              {iX, ones(2, 6)},                      'Input X must be a vector.',           vec
    'X of length 11',     {iX, ones(1, 11)},                     'Length(X) must equal length(T).',     len
    'X 0x12',             {iX, zeros(0, 12)},                    'Length(X) must equal length(T).',     len
    'RNG 2x2',            {iRNG, [0 1; 0 1]},                    'Input RNG must be a vector.',         vec
    'RNG 1x3',            {iRNG, [0 0.5 1]},                     'Length(RNG) must be 2.',              len
    'RNG 1x1',            {iRNG, 1},                             'Length(RNG) must be 2.',              len
    'RNG 0x2',            {iRNG, zeros(0, 2)},                   'Length(RNG) must be 2.',              len
    'NKV 2x2',            {iNKV, zeros(2, 2)},                   'Input NKV must be a vector.',         vec
    'ORV 2x3',            {iORV, ones(2, 3)},                    'Input ORV must be a vector.',         vec
    'THETA0 2x2',         {iTH, zeros(2, 2)},                    'Input THETA0 must be a vector.',      vec
    'M 2x3',              {iM, ones(2, 3)},                      'Input M must be a vector.',           vec
    'M of NK+OR-1, C, D alike', {iM, M4, iC, F.C(1:4, :), iD, F.D(1:4, :)}, ...
                                                                 'Inputs M, NK and OR inconsistent.',   'quadstats:inconsistent'
    'M of NK+OR+1',       {iM, [F.M 1]},                         'Inputs M, NK and OR inconsistent.',   'quadstats:inconsistent'
    'NKV 0x2 has length 0', {iNKV, zeros(0, 2)},                 'Inputs M, NK and OR inconsistent.',   'quadstats:inconsistent'
    'C of NM+1 rows',     {iC, zeros(6, 1)},                     '#Rows(C) must equal length(M).',      len
    'D of NM-1 rows',     {iD, zeros(4, 1)},                     '#Rows(D) must equal length(M).',      len
    'SE 1x2',             {iSE, [1 1]},                          'Input SE must be a scalar.',          'quadstats:inputNotScalar'
    'SE empty',           {iSE, []},                             'Input SE must be a scalar.',          'quadstats:inputNotScalar'
    'NU 2x2',             {iNU, [1 1; 1 1]},                     'Input NU must be a vector.',          vec
    'J 2x2',              {iJ, [1 1; 1 1]},                      'Input J must be a vector.',           vec
    'T and X 2x3',        {iT, ones(2, 3), iX, ones(2, 3)},      'Input T must be a vector.',           vec
    'X short, RNG 2x2',   {iX, ones(1, 11), iRNG, eye(2)},       'Length(X) must equal length(T).',     len
    'RNG 1x3, NKV 2x2',   {iRNG, [0 1 2], iNKV, eye(2)},         'Length(RNG) must be 2.',              len
    'ORV 2x2, THETA0 2x2', {iORV, eye(2), iTH, eye(2)},          'Input ORV must be a vector.',         vec
    'THETA0 2x2, M 2x2',  {iTH, eye(2), iM, eye(2)},             'Input THETA0 must be a vector.',      vec
    'C and D wrong',      {iC, zeros(6, 1), iD, zeros(7, 1)},    '#Rows(C) must equal length(M).',      len
    'SE 1x2, NU 2x2',     {iSE, [1 1], iNU, eye(2)},             'Input SE must be a scalar.',          'quadstats:inputNotScalar'
    'NU 2x2, J 2x2',      {iNU, eye(2), iJ, eye(2)},             'Input NU must be a vector.',          vec
    'ORV empty, M of 5',  {iORV, []},                            'Inputs M, NK and OR inconsistent.',   'quadstats:inconsistent'
    'C wrong, SE 0',      {iC, zeros(6, 1), iSE, 0},             '#Rows(C) must equal length(M).',      len
    'J 2x2, NU negative', {iJ, eye(2), iNU, [-4 3 5]},           'Input J must be a vector.',           vec
    'ORV empty',          {iORV, [], iM, F.M(1:2), iC, F.C(1:2), iD, F.D(1:2)}, ...
                          'Input ORV must not be empty (its length is the spline order).', 'quadstats:emptyOrder'
    'U of NTH+KC-1 rows', {iU, F.U(1:2, :)},  '#Rows(U) must be at least length(THETA0) + #Columns(C).', 'quadstats:nodeRows'
    'V of NTH+KD-1 rows', {iV, F.V(1:2, :)},  '#Rows(V) must be at least length(THETA0) + #Columns(D).', 'quadstats:nodeRows'
    'V of NQ-1 columns',  {iV, F.V(:, 1:2)},  '#Columns(V) must be at least #Columns(U).',               'quadstats:nodeColumns'
    'C of 2 columns, U of 3 rows', {iC, [F.C F.C], iU, F.U(1:3, :)}, ...
                                              '#Rows(U) must be at least length(THETA0) + #Columns(C).', 'quadstats:nodeRows'
    'length(T) x length(M)', {iT, zeros(1, 1e5), iX, zeros(1, 1e5), iNKV, zeros(1, 21472), ...
                              iM, zeros(1, 21475), iC, zeros(21475, 1), iD, zeros(21475, 1)}, ...
        'Input sizes too large: length(T) x length(M) must not exceed 2147483647.', big
    'length(M)^2',        {iNKV, zeros(1, 46338), iM, zeros(1, 46341), iC, zeros(46341, 1), ...
                           iD, zeros(46341, 1)}, ...
        'Input sizes too large: length(M)^2 must not exceed 2147483647.', big
    'length(M)^2 x #Columns(C)', {iNKV, zeros(1, 9997), iM, zeros(1, 1e4), iC, zeros(1e4, 22), ...
                                  iD, zeros(1e4, 1), iU, zeros(24, 3)}, ...
        'Input sizes too large: length(M)^2 x #Columns(C) must not exceed 2147483647.', big
    'length(M)^2 x #Columns(D)', {iNKV, zeros(1, 9997), iM, zeros(1, 1e4), iC, zeros(1e4, 1), ...
                                  iD, zeros(1e4, 22), iV, zeros(24, 3)}, ...
        'Input sizes too large: length(M)^2 x #Columns(D) must not exceed 2147483647.', big
    '#Rows(U)^2',         {iU, zeros(46341, 3)}, ...
        'Input sizes too large: #Rows(U)^2 must not exceed 2147483647.', big
    '#Columns(U)^2',      {iU, zeros(4, 46341), iV, zeros(4, 46341)}, ...
        'Input sizes too large: #Columns(U)^2 must not exceed 2147483647.', big
    '#Rows(V)^2',         {iV, zeros(46341, 3)}, ...
        'Input sizes too large: #Rows(V)^2 must not exceed 2147483647.', big
    '#Columns(U)^2 x length(THETA0)', {iU, zeros(4, 32769), iV, zeros(4, 32769)}, ...
        'Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647.', big
    'length(NU) x #Rows(V)', {iNU, zeros(1, 1e5), iV, zeros(21475, 3)}, ...
        'Input sizes too large: length(NU) x #Rows(V) must not exceed 2147483647.', big
    '#Rows(V)^2 x length(NU)', {iNU, zeros(1, 2148), iV, zeros(1000, 3)}, ...
        'Input sizes too large: #Rows(V)^2 x length(NU) must not exceed 2147483647.', big
    'length(J) x #Rows(U)', {iJ, zeros(1, 1e5), iU, zeros(21475, 3)}, ...
        'Input sizes too large: length(J) x #Rows(U) must not exceed 2147483647.', big
    '#Rows(U)^2 x length(J)', {iJ, zeros(1, 2148), iU, zeros(1000, 3)}, ...
        'Input sizes too large: #Rows(U)^2 x length(J) must not exceed 2147483647.', big
    'THETA0 empty, RNG [1 1]',   {iTH, [], iRNG, [1 1]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats:range'
    'THETA0 empty, RNG [1 0]',   {iTH, [], iRNG, [1 0]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats:range'
    'THETA0 empty, RNG [NaN 1]', {iTH, zeros(1, 0), iRNG, [NaN 1]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats:range'
    'SE 0',               {iSE, 0},                              'Input SE must not be zero.',          'quadstats:zeroSE'
    'SE 1e-170',          {iSE, 1e-170},                         'Input SE is too small: SE^2 underflows to zero.', 'quadstats:zeroSE'
    'SE -0',              {iSE, -0},                             'Input SE must not be zero.',          'quadstats:zeroSE'
    'NU with -1',         {iNU, [4 -1 5]},                       nu_msg, cnt
    'NU with NaN',        {iNU, [4 NaN 5]},                      nu_msg, cnt
    'NU with Inf',        {iNU, [4 3 Inf]},                      nu_msg, cnt
    'NU with -Inf',       {iNU, [-Inf 3 5]},                     nu_msg, cnt
    'NU with 2^31',       {iNU, [4 3 2^31]},                     nu_msg, cnt
    'J with -1',          {iJ, [-1 1]},                          j_msg, cnt
    'J with NaN',         {iJ, [2 NaN]},                         j_msg, cnt
    'J with 2^31',        {iJ, [2 2^31]},                        j_msg, cnt
    'J adds up to 4 > 3', {iJ, [2 2]},                           'Curve counts in J add up to more than length(NU).', 'quadstats:curveCount'
    'NU adds up to 13 > 12', {iNU, [4 3 6]},                     'Observation counts in NU add up to more than length(T).', 'quadstats:observationCount'
    'NU of the reached curves 13 > 12', {iNU, [4 3 6 1], iJ, [2 2]}, ...
                                                                 'Observation counts in NU add up to more than length(T).', 'quadstats:observationCount'
    'U rows short, SE 0', {iU, F.U(1:2, :), iSE, 0},  '#Rows(U) must be at least length(THETA0) + #Columns(C).', 'quadstats:nodeRows'
    'SE 0, NU NaN',       {iSE, 0, iNU, [NaN 3 5]},              'Input SE must not be zero.',          'quadstats:zeroSE'
    'NU NaN, J too many', {iNU, [NaN 3 5], iJ, [2 2]},           nu_msg, cnt
    'rejected knots (RNG [1 0])', {iRNG, [1 0]},                 'QUADSTATS is returning an error flag.', 'quadstats:errorFlag'
    'rejected knots (THETA0 1000)', {iTH, [1000 0]},             'QUADSTATS is returning an error flag.', 'quadstats:errorFlag'
  };
  for k = 1:rows(cases)
    problems{end + 1} = gw_error_of(fn, gw_with(A, cases{k, 2}), 14, cases{k, 3}, cases{k, 4}, ...
                                    cases{k, 1});
  end

  % Neighbours of the rejected cases that pass: a row T with a column X, RNG as a column,
  % NU parts of 0 (-0.5), fewer curves reached than NU holds, fewer observations than T.
  passing = {
    'column X',                 {iX, F.X(:)}
    'RNG 2x1',                  {iRNG, [0; 1]}
    'NU with -0.5',             {iNU, [4 3 -0.5], iJ, [2 1], iT, F.T(1:7), iX, F.X(1:7)}
    'J reaching 2 of 3 curves', {iJ, [2 0]}
    'NU below length(T)',       {iNU, [4 3 4]}
    'NU of unreached curves',   {iNU, [4 3 1e9], iJ, [1 1]}
    'THETA0 empty, RNG [0 1]',  {iTH, []}
    'V of NQ+2 columns',        {iV, [F.V, F.V(:, 1:2)]}
    'SE negative',              {iSE, -0.5}
  };
  for k = 1:rows(passing)
    try
      gw_call(fn, gw_with(A, passing{k, 2}), 14);
    catch err
      problems{end + 1} = sprintf('%s: unexpected error "%s"', passing{k, 1}, err.message);
    end
  end

  gw_report('test_quadstats_mex_errors', problems);
end
