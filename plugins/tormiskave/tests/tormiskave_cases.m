## Octave case table of tormiskave: for every header kind, the samples read back equal
## what Octave's own fread gives at the file's data offset times the channel factors;
## then the argument checks and their messages. The fixtures are written by
## make_fixtures.py into the folder named by TORMISKAVE_FIXTURES. Run by run_mex_cases.
function cases = tormiskave_cases()
  cases = {
    ## file, data offset, precision of fread, channels per packet, packets, factors
    "version 2.0, little-endian samples", @() same_as_fread("v2_le.raw", 298432, "int16=>double", "ieee-le", 3, 50, [4000 0.25 1]), [];
    "version 2.0, every other channel kind scaled", @() same_as_fread("v2_kinds.raw", 298432, "int16=>double", "ieee-le", 4, 50, [2 1.5 0.5 0.125]), [];
    "version 2.0 in the other byte order", @() same_as_fread("v2_swapped.raw", 298432, "int16=>double", "ieee-le", 3, 50, [4000 0.25 1]), [];
    "older header",                      @() same_as_fread("older.raw", 170200, "int16=>double", "ieee-be", 4, 40, [4 3 0.5 1]), [];
    "older header, other byte order",    @() same_as_fread("older_swapped.raw", 170200, "int16=>double", "ieee-be", 4, 40, [4 3 0.5 1]), [];
    "untagged 1536-byte header",         @() same_as_fread("acq768.raw", 1536, "int16=>double", "ieee-be", 5, 40, [2000 1 0.5 1000 1]), [];
    "run-file text header",              @() same_as_fread("runfile.raw", header_end("runfile.raw", "START_DATA"), "int16=>double", "ieee-be", 3, 60, [0.5 1 8]), [];
    "tagged text header",                @() same_as_fread("tagged.raw", header_end("tagged.raw", "START_DATA"), "int32=>double", "ieee-le", 3, 40, [4 0.5 1]), [];
    "sectioned text header",             @() same_as_fread("sectioned.raw", header_end("sectioned.raw", "[DATA]"), "int16=>double", "ieee-be", 3, 50, [1e-5 2.5e-4 5e-4]), [];
    "channel blocks of 32-bit floats",   @() same_as_blocks("v2_blocks.raw", 298432, 128, 100, [4000 0.25 1]), [];
    "untagged 15340-byte header, blocks", @() same_as_blocks("acq15340.raw", 15340, 64, 60, [1 1]), [];
    "master header replaces the file's", @() with_home(@() same_as_fread("mastered.raw", 170200, "int16=>double", "ieee-be", 4, 40, [40 3 0.5 1])), [];
    ## requests
    "column and row lists agree, repeats kept", @() isequal(tormiskave([3;1;3], 0, 5, fx("v2_le.raw")), tormiskave([3 1 3], 0, 5, fx("v2_le.raw"))), [];
    "fractional channel and offset truncated", @() isequal(tormiskave(2.9, 10.7, 4, fx("v2_le.raw")), tormiskave(2, 10, 4, fx("v2_le.raw"))), [];
    "start near the end moves back",     @() isequal(tormiskave(1, 45, 10, fx("v2_le.raw")), tormiskave(1, 40, 10, fx("v2_le.raw"))), [];
    "negative start reads from the first packet", @() isequal(tormiskave(1, -5, 3, fx("v2_le.raw")), tormiskave(1, 0, 3, fx("v2_le.raw"))), [];
    "more points than packets: clipped to the file", @() tormiskave(1, 0, 60, fx("v2_le.raw")), @(a) isequal(a, tormiskave(1, 0, 50, fx("v2_le.raw")));
    "1e9 points of a small file in 2 GB of memory", @() huge_request_in_child(), [];
    "block start before the first sample: NaN first", @() block_lead(), [];
    "empty channel list",                @() tormiskave([], 0, 5, fx("v2_le.raw")), @(a) isequal(size(a), [0 5]);
    "one result without nargout",        @() mex_outputs(0, @tormiskave, 1, 0, 2, fx("v2_le.raw")), @(c) isequal(size(c{1}), [1 2]);
    ## argument checks
    "three inputs",                      @() tormiskave(1, 0, 10), "Four input required.";
    "three inputs and two outputs",      @() mex_outputs(2, @tormiskave, 1, 0, 10), "Four input required.";
    "two outputs",                       @() mex_outputs(2, @tormiskave, 1, 0, 10, "x"), "Too many output arguments";
    "missing file",                      @() tormiskave(1, 0, 10, fx("none.raw")), "Error in reading data.";
    "version 2.0 header cut",            @() tormiskave(1, 0, 10, fx("cut_v2_le.raw")), "Error in reading data.";
    "older header cut",                  @() tormiskave(1, 0, 10, fx("cut_older.raw")), "Error in reading data.";
    "untagged 1536-byte header cut",     @() tormiskave(1, 0, 10, fx("cut_acq768.raw")), "Error in reading data.";
    "untagged 15340-byte header cut",    @() tormiskave(1, 0, 10, fx("cut_acq15340.raw")), "Error in reading data.";
    "run-file header cut",               @() tormiskave(1, 0, 10, fx("cut_runfile.raw")), "Error in reading data.";
    "tagged header cut",                 @() tormiskave(1, 0, 10, fx("cut_tagged.raw")), "Error in reading data.";
    "sectioned header cut",              @() tormiskave(1, 0, 10, fx("cut_sectioned.raw")), "Error in reading data.";
    "name of 300 characters",            @() tormiskave(1, 0, 10, repmat("a", 1, 300)), "The file name is longer than 255 characters.";
    "numeric file name",                 @() tormiskave(1, 0, 10, 5), "The file name must be a text.";
    "zero points",                       @() tormiskave(1, 0, 0, fx("v2_le.raw")), "The number of points must be 1 or more.";
    "NaN offset",                        @() tormiskave(1, NaN, 3, fx("v2_le.raw")), "The offset must be a real number.";
    "channel 0",                         @() tormiskave(0, 0, 3, fx("v2_le.raw")), "Channel numbers must be 1 or more.";
    "channel past the file's",           @() tormiskave([1 4], 0, 3, fx("v2_le.raw")), "Channel 4 is not in the file (it holds channels 1 to 3).";
    "641 channels",                      @() tormiskave(ones(1, 641), 0, 3, fx("v2_le.raw")), "At most 640 channels can be read in one call.";
    "int32 channel list",                @() tormiskave(int32(1), 0, 3, fx("v2_le.raw")), "The channel list must be real numbers.";
  };
end

function p = fx(name)
  p = fullfile(getenv("TORMISKAVE_FIXTURES"), name);
end

## Byte position just after the line whose first word is marker.
function pos = header_end(name, marker)
  f = fopen(fx(name), "rb");
  pos = 0;
  while true
    line = fgets(f);
    if !ischar(line)
      break;
    end
    if strcmp(strtrim(line), marker)
      pos = ftell(f);
      break;
    end
  end
  fclose(f);
end

function ok = same_as_fread(name, offset, precision, order, per_packet, packets, factors)
  f = fopen(fx(name), "rb", order);
  fseek(f, offset, SEEK_SET);
  expected = reshape(fread(f, per_packet * packets, precision), per_packet, packets) .* factors(:);
  fclose(f);
  a = tormiskave(1:per_packet, 0, packets, fx(name));
  b = tormiskave(per_packet:-1:1, 7, 5, fx(name));
  ok = max(abs(a(:) - expected(:)) ./ max(1, abs(expected(:)))) < 1e-6 ...
       && isequal(b, a(end:-1:1, 8:12)) && any(expected(:) != 0);
end

function ok = same_as_blocks(name, offset, stride, per_channel, factors)
  f = fopen(fx(name), "rb", "ieee-be");
  fseek(f, offset, SEEK_SET);
  expected = reshape(fread(f, stride * numel(factors), "float32=>double"), stride, numel(factors))';
  fclose(f);
  expected = expected(:, 1:per_channel) .* factors(:);
  a = tormiskave(1:numel(factors), 0, per_channel, fx(name));
  b = tormiskave(numel(factors), 20, 5, fx(name));
  ok = max(abs(a(:) - expected(:))) < 1e-3 && isequal(b, a(end, 21:25));
end

## A request far beyond the file, in a child Octave that may not map more than 2 GB:
## the result is the file's 50 packets, and nothing of the request's size is allocated.
## One BLAS thread: OpenBLAS maps a buffer per thread and, refused its mapping on a machine of
## many cores, spins at exit; the kill after the timeout ends a child that still hangs.
function ok = huge_request_in_child()
  octave = fullfile(OCTAVE_HOME(), "bin", "octave-cli");
  code = sprintf("addpath('%s'); a = tormiskave(1, 0, 1e9, '%s'); printf('size %%d %%d\\n', size(a));",
                 fileparts(which("tormiskave")), fx("v2_le.raw"));
  [status, out] = system(sprintf("OPENBLAS_NUM_THREADS=1 timeout -k 5 120 prlimit --as=2000000000 %s --no-history -q --no-init-file --eval \"%s\" 2>/dev/null",
                                 octave, code));
  ok = status == 0 && !isempty(strfind(out, "size 1 50"));
end

function ok = block_lead()
  a = tormiskave(2, -3, 6, fx("v2_blocks.raw"));
  b = tormiskave(2, 0, 3, fx("v2_blocks.raw"));
  ok = all(isnan(a(1:3))) && isequal(a(4:6), b);
end

function ok = with_home(thunk)
  old = getenv("HOME");
  setenv("HOME", fx("home"));
  unwind_protect
    ok = thunk();
  unwind_protect_cleanup
    setenv("HOME", old);
  end_unwind_protect
end
