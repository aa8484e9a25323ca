function test_quadstats0_mex_errors()
% Every error of quadstats0_mex, with its exact text and identifier, from a table of cases
% built on one consistent data set; also which error wins when two inputs are wrong.
  F = gw_fixture(2);
  A = gw_reduced_args(F);
  [iT, iX, iRNG, iNKV, iORV, iU, iV, iTH, iM, iSE, iNU, iJ] = deal(1, 2, 3, 4, 5, 6, 7, 8, 9, ...
                                                                 10, 11, 12);
  names = {'T', 'X', 'RNG', 'NKV', 'ORV', 'U', 'V', 'THETA0', 'M', 'SE', 'NU', 'J'};
  fn = 'quadstats0_mex';
  vec = 'quadstats0:inputNotVector';
  len = 'quadstats0:lengthMismatch';
  big = 'quadstats0:tooLarge';
  cnt = 'quadstats0:badCount';
  inc = 'quadstats0:inconsistent';
  nu_msg = 'Input NU must hold finite counts from 0 to 2147483647.';
  j_msg = 'Input J must hold finite counts from 0 to 2147483647.';
  U = A{iU};
  V = A{iV};
  problems = {};

  counts = {
    '11 inputs',                11, 10, '12 inputs required.',  'quadstats0:nrhs'
    '13 inputs',                13, 10, '12 inputs required.',  'quadstats0:nrhs'
    'no inputs',                 0, 10, '12 inputs required.',  'quadstats0:nrhs'
    '11 inputs, 9 outputs',     11,  9, '12 inputs required.',  'quadstats0:nrhs'
    '14 inputs, 14 outputs',    14, 14, '12 inputs required.',  'quadstats0:nrhs'
    '9 outputs',                12,  9, '10 outputs required.', 'quadstats0:nlhs'
    '11 outputs',               12, 11, '10 outputs required.', 'quadstats0:nlhs'
    '14 outputs',               12, 14, '10 outputs required.', 'quadstats0:nlhs'
    'no outputs',               12,  0, '10 outputs required.', 'quadstats0:nlhs'
  };
  for k = 1:rows(counts)
    args = [A, A];
    problems{end + 1} = gw_error_of(fn, args(1:counts{k, 2}), counts{k, 3}, counts{k, 4}, ...
                                    counts{k, 5}, counts{k, 1});
  end

  for i = 1:12
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, int32(A{i})}), 10, ...
        sprintf('Input %s must be a real double array.', names{i}), ...
        'quadstats0:inputNotRealDouble', ['int32 ' names{i}]);
  end
  classes = {
    'single T',       iT,   single(F.T)
    'complex X',      iX,   complex(F.X, 0)
    'logical RNG',    iRNG, logical([0 1])
    'char NKV',       iNKV, 'ab'
    'cell ORV',       iORV, {1, 1, 1}
    'sparse U',       iU,   sparse(U)
    'single V',       iV,   single(V)
    'struct THETA0',  iTH,  struct('a', 1)
    'uint8 M',        iM,   uint8(F.M)
    'logical SE',     iSE,  true
    'sparse NU',      iNU,  sparse(F.NU)
    'char J',         iJ,   char([2 1])
    'int32 T 2x3',    iT,   int32(ones(2, 3))
  };
  for k = 1:rows(classes)
    i = classes{k, 2};
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, classes{k, 3}}), 10, ...
        sprintf('Input %s must be a real double array.', names{i}), ...
        'quadstats0:inputNotRealDouble', classes{k, 1});
  end

  cases = {
    'T 2x3',              {iT, ones(2, 3)},                      'Input T must be a vector.',           vec
    'X 2x6',              {iX, ones(2, 6)},                      'Input X must be a vector.',           vec
    'X of length 11',     {iX, ones(1, 11)},                     'Length(X) must equal length(T).',     len
    'X 12x0',             {iX, zeros(12, 0)},                    'Length(X) must equal length(T).',     len
    'RNG 2x2',            {iRNG, [0 1; 0 1]},                    'Input RNG must be a vector.',         vec
    'RNG 1x3',            {iRNG, [0 0.5 1]},                     'Length(RNG) must be 2.',              len
    'RNG 1x1',            {iRNG, 1},                             'Length(RNG) must be 2.',              len
    'RNG 2x0',            {iRNG, zeros(2, 0)},                   'Length(RNG) must be 2.',              len
    'NKV 2x2',            {iNKV, zeros(2, 2)},                   'Input NKV must be a vector.',         vec
    'ORV 2x3',            {iORV, ones(2, 3)},                    'Input ORV must be a vector.',         vec
    'THETA0 2x2',         {iTH, zeros(2, 2)},                    'Input THETA0 must be a vector.',      vec
    'M 2x3',              {iM, ones(2, 3)},                      'Input M must be a vector.',           vec
    'M of NK+OR+1',       {iM, [F.M 1]},                         'Inputs M, NK and OR inconsistent.',   inc
    'M of NK+OR-1',       {iM, F.M(1:4)},                        'Inputs M, NK and OR inconsistent.',   inc
    'ORV 3x0 has length 0', {iORV, zeros(3, 0)},                 'Inputs M, NK and OR inconsistent.',   inc
    'SE 1x2',             {iSE, [1 1]},                          'Input SE must be a scalar.',          'quadstats0:inputNotScalar'
    'SE empty',           {iSE, zeros(1, 0)},                    'Input SE must be a scalar.',          'quadstats0:inputNotScalar'
    'NU 2x2',             {iNU, [1 1; 1 1]},                     'Input NU must be a vector.',          vec
    'J 2x2',              {iJ, [1 1; 1 1]},                      'Input J must be a vector.',           vec
    'T 2x3, X short',     {iT, ones(2, 3), iX, 1},               'Input T must be a vector.',           vec
    'RNG 1x1, M wrong',   {iRNG, 1, iM, 1},                      'Length(RNG) must be 2.',              len
    'NKV 2x2, ORV 2x2',   {iNKV, eye(2), iORV, eye(2)},          'Input NKV must be a vector.',         vec
    'M 2x2, SE 1x2',      {iM, eye(2), iSE, [1 1]},              'Input M must be a vector.',           vec
    'M wrong, SE 1x2',    {iM, 1, iSE, [1 1]},                   'Inputs M, NK and OR inconsistent.',   inc
    'SE 1x2, J 2x2',      {iSE, [1 1], iJ, eye(2)},              'Input SE must be a scalar.',          'quadstats0:inputNotScalar'
    'NU 2x2, J 2x2',      {iNU, eye(2), iJ, eye(2)},             'Input NU must be a vector.',          vec
    'J 2x2, SE 0',        {iJ, eye(2), iSE, 0},                  'Input J must be a vector.',           vec
    'ORV empty',          {iORV, [], iM, F.M(1:2)}, ...
                          'Input ORV must not be empty (its length is the spline order).', 'quadstats0:emptyOrder'
    'U of NTH-1 rows',    {iU, U(1, :)},          'Input U must hold at least length(THETA0) x #Columns(U) values.', 'quadstats0:nodeSize'
    'V of NTH*NQ-1 values', {iV, V(1:end - 1)},   'Input V must hold at least length(THETA0) x #Columns(U) values.', 'quadstats0:nodeSize'
    'V of NQ-1 columns',  {iV, V(:, 1:2)},        'Input V must hold at least length(THETA0) x #Columns(U) values.', 'quadstats0:nodeSize'
    'length(T) x length(M)', {iT, zeros(1, 1e5), iX, zeros(1, 1e5), iNKV, zeros(1, 21472), ...
                              iM, zeros(1, 21475)}, ...
        'Input sizes too large: length(T) x length(M) must not exceed 2147483647.', big
    'length(M)^2',        {iNKV, zeros(1, 46338), iM, zeros(1, 46341)}, ...
        'Input sizes too large: length(M)^2 must not exceed 2147483647.', big
    '#Columns(U)^2',      {iU, zeros(2, 46341), iV, zeros(2, 46341)}, ...
        'Input sizes too large: #Columns(U)^2 must not exceed 2147483647.', big
    'length(THETA0)^2',   {iTH, zeros(1, 46341), iU, zeros(46341, 0)}, ...
        'Input sizes too large: length(THETA0)^2 must not exceed 2147483647.', big
    '#Columns(U)^2 x length(THETA0)', {iU, zeros(2, 32769), iV, zeros(2, 32769)}, ...
        'Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647.', big
    'length(NU) x length(THETA0)', {iNU, zeros(1, 1e5), iTH, zeros(1, 21475), iU, zeros(21475, 1), ...
                                    iV, zeros(21475, 1)}, ...
        'Input sizes too large: length(NU) x length(THETA0) must not exceed 2147483647.', big
    'length(THETA0)^2 x length(NU)', {iNU, zeros(1, 2148), iTH, zeros(1, 1000), iU, zeros(1000, 1), ...
                                      iV, zeros(1000, 1)}, ...
        'Input sizes too large: length(THETA0)^2 x length(NU) must not exceed 2147483647.', big
    'length(J) x length(THETA0)', {iJ, zeros(1, 1e5), iTH, zeros(1, 21475), iU, zeros(21475, 1), ...
                                   iV, zeros(21475, 1)}, ...
        'Input sizes too large: length(J) x length(THETA0) must not exceed 2147483647.', big
    'length(THETA0)^2 x length(J)', {iJ, zeros(1, 2148), iTH, zeros(1, 1000), iU, zeros(1000, 1), ...
                                     iV, zeros(1000, 1)}, ...
        'Input sizes too large: length(THETA0)^2 x length(J) must not exceed 2147483647.', big
    'THETA0 empty, RNG [2 2]',   {iTH, [], iRNG, [2 2]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats0:range'
    'THETA0 empty, RNG [1 -1]',  {iTH, [], iRNG, [1 -1]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats0:range'
    'THETA0 empty, RNG [0 NaN]', {iTH, [], iRNG, [0 NaN]}, ...
        'Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.', 'quadstats0:range'
    'SE 0',               {iSE, 0},                              'Input SE must not be zero.',          'quadstats0:zeroSE'
    'SE 1e-170',          {iSE, 1e-170},                         'Input SE is too small: SE^2 underflows to zero.', 'quadstats0:zeroSE'
    'NU with -1',         {iNU, [4 -1 5]},                       nu_msg, cnt
    'NU with NaN',        {iNU, [NaN 3 5]},                      nu_msg, cnt
    'NU with Inf',        {iNU, [4 3 Inf]},                      nu_msg, cnt
    'NU with 2^31',       {iNU, [2^31 3 5]},                     nu_msg, cnt
    'J with -1.5',        {iJ, [-1.5 1]},                        j_msg, cnt
    'J with Inf',         {iJ, [2 Inf]},                         j_msg, cnt
    'J adds up to 4 > 3', {iJ, [3 1]},                           'Curve counts in J add up to more than length(NU).', 'quadstats0:curveCount'
    'NU adds up to 14 > 12', {iNU, [5 4 5]},                     'Observation counts in NU add up to more than length(T).', 'quadstats0:observationCount'
    'U short, SE 0',      {iU, U(1, :), iSE, 0},  'Input U must hold at least length(THETA0) x #Columns(U) values.', 'quadstats0:nodeSize'
    'ORV empty, U short', {iORV, [], iM, F.M(1:2), iU, U(1, :)}, ...
                          'Input ORV must not be empty (its length is the spline order).', 'quadstats0:emptyOrder'
    'J too many, NU too many', {iJ, [3 1], iNU, [5 4 5]},        'Curve counts in J add up to more than length(NU).', 'quadstats0:curveCount'
    'rejected knots (RNG [1 0])', {iRNG, [1 0]},                 'QUADSTATS0 is returning an error flag.', 'quadstats0:errorFlag'
    'rejected knots (THETA0 -1000)', {iTH, [-1000 0]},           'QUADSTATS0 is returning an error flag.', 'quadstats0:errorFlag'
  };
  for k = 1:rows(cases)
    problems{end + 1} = gw_error_of(fn, gw_with(A, cases{k, 2}), 10, cases{k, 3}, cases{k, 4}, ...
                                    cases{k, 1});
  end

  passing = {
    'column X',                 {iX, F.X(:)}
    'RNG 2x1',                  {iRNG, [0; 1]}
    'U of 4 rows',              {iU, F.U}
    'V as a row of NTH*NQ',     {iV, V(:)'}
    'J reaching 2 of 3 curves', {iJ, [2 0]}
    'NU below length(T)',       {iNU, [1 3 5]}
    'NU of unreached curves',   {iNU, [4 3 1e9], iJ, [1 1]}
    'THETA0 empty, RNG [0 1]',  {iTH, [], iU, zeros(0, 3), iV, []}
  };
  for k = 1:rows(passing)
    try
      gw_call(fn, gw_with(A, passing{k, 2}), 10);
    catch err
      problems{end + 1} = sprintf('%s: unexpected error "%s"', passing{k, 1}, err.message);
    end
  end

  gw_report('test_quadstats0_mex_errors', problems);
end
