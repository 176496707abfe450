/*
 * Models a serial test set without its I/O. Bytes from receive() are split into commands at ';'
 * and dispatched by execute(). Each answer passes through reply(), which can add an error code,
 * garble the text or split it, and enqueue() stores it as timed chunks that takeDue() hands out in
 * order. tick() moves a test from ramping to holding to a final status, and runs the demo loop.
 * publishIdle(), startTest() and endTest() rewrite bench_ and set benchChanged_, which
 * takeBenchChanged() reports once. control() lets the operator change the part, the misbehaviour
 * and the timing.
 */
#include "gm528_device.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace tk419sim {

namespace {

// If this many characters arrive without a ';', they are dropped and answered with E4.
constexpr size_t kMaxCommandLength = 256;
constexpr double kDirectRiseSeconds = 0.2;  // direct methods: time to reach the test voltage

// Splits at every comma and keeps empty fields, so n commas give n+1 fields. For example, "1,,3"
// gives "1", "", "3", and an empty text gives one empty field.
std::vector<std::string> splitFields(const std::string &text)
{
    std::vector<std::string> fields;
    std::string current;
    for (char ch : text) {
        if (ch == ',') {
            fields.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    fields.push_back(current);
    return fields;
}

// Decimal integer, optionally signed; nothing else.
bool parseInt(const std::string &text, long long *value)
{
    // The 12-character cap keeps the value far inside long long, so stoll cannot throw
    // out_of_range.
    if (text.empty() || text.size() > 12) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A lone sign with no digits is rejected.
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    *value = std::stoll(text);
    return true;
}

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool parseOnOff(const std::string &w, bool *value)
{
    // The comma operator stores the value and then returns true.
    if (w == "on" || w == "1") return *value = true, true;
    if (w == "off" || w == "0") return *value = false, true;
    return false;
}

int64_t secondsToNs(double s)
{
    // Rounds to the nearest nanosecond: 0.05 s gives 50000000.
    return static_cast<int64_t>(std::llround(s * 1e9));
}

}  // namespace

Gm528Device::Gm528Device(uint64_t seed) : rng_(seed)
{
    bench_.outputOn = false;
    // Fills bench_ from the default parameters, so the first takeBenchChanged() already has
    // something to publish.
    publishIdle();
}

bool Gm528Device::takeBenchChanged()
{
    bool changed = benchChanged_;
    benchChanged_ = false;
    return changed;
}

void Gm528Device::receive(const std::string &bytes, int64_t nowNs)
{
    for (char ch : bytes) {
        // Line ends and spaces are skipped anywhere, even inside a command, so "P 1, 2;" is parsed
        // the same as "P1,2;".
        if (ch == '\r' || ch == '\n' || ch == ' ') continue;
        if (ch == ';') {
            std::string command;
            // Swapping empties rxBuffer_ before execute runs. Commands that arrive while silent
            // are still consumed but never run, and ";;" runs nothing.
            command.swap(rxBuffer_);
            if (!command.empty() && !silent_) execute(command, nowNs);
            continue;
        }
        rxBuffer_ += ch;
        if (rxBuffer_.size() > kMaxCommandLength) {
            // Never terminated: drop it and say so, as a line error.
            rxBuffer_.clear();
            if (!silent_) reply("E4", nowNs);
        }
    }
}

void Gm528Device::execute(const std::string &command, int64_t nowNs)
{
    // receive never passes an empty command. The letter is case-sensitive, and args holds
    // everything after it.
    const char letter = command[0];
    const std::string args = command.substr(1);
    switch (letter) {
        case 'A':
            reply("A", nowNs);
            return;
        case 'V':
            reply("V100", nowNs);  // firmware 1.00
            return;
        case 'G':
            reply(replyForG(), nowNs);
            return;
        case 'I':
            reply(replyForI(), nowNs);
            return;
        case 'S': {
            // Codes '1' and '2' block a start only when they are set with count 0, which lasts
            // until cleared. Even then the device still answers "S".
            bool interlocked = errorCount_ == 0 && (errorCode_ == '1' || errorCode_ == '2');
            if (!running() && !interlocked) startTest(nowNs);
            reply("S", nowNs);
            return;
        }
        case 'R':
            if (running()) endTest(kStopped, nowNs);
            reply("R", nowNs);
            return;
        case 'P':
            if (!applyParameters(args)) {
                reply("E4P", nowNs);
                return;
            }
            // While a test runs, new parameters only take effect at the next start, because
            // startTest reads params_. When no test is running, status returns to idle, even from
            // manual or new part.
            if (!running()) {
                status_ = kIdle;
                publishIdle();
            }
            reply("P", nowNs);
            return;
        case 'M':
            // M1 stops a running test before entering manual. M0 only changes status when no test
            // is running.
            if (args == "1") {
                if (running()) endTest(kStopped, nowNs);
                status_ = kManual;
            } else if (args == "0") {
                if (!running()) status_ = kIdle;
            } else {
                reply("E4M", nowNs);
                return;
            }
            reply("M" + args, nowNs);
            return;
        default:
            reply("E4", nowNs);
            return;
    }
}

void Gm528Device::reply(std::string text, int64_t nowNs)
{
    if (errorCode_) {
        // The error code goes in front so that it never touches the fields of the reply.
        text = std::string("E") + errorCode_ + text;
        // With code '3' and count 2, the next two replies become "E3S"-style and the code then
        // clears. A count of 0 is never decremented, so the code stays.
        if (errorCount_ > 0 && --errorCount_ == 0) errorCode_ = 0;
    }
    // Every reply ends with '#'.
    text += '#';
    if (garbageCount_ != 0) {
        static const char kJunk[] = "abcdefghijklmnopqrstuvwxyz0123456789,.:-+*/!?";
        std::uniform_int_distribution<int> len(3, 12), pick(0, sizeof kJunk - 2);
        std::string junk;
        for (int n = len(rng_); n > 0; --n) junk += kJunk[pick(rng_)];
        // Garbling replaces the whole reply, error prefix included, with 3 to 12 random characters
        // plus '#'. The pick range stops before the array's terminating NUL.
        text = junk + '#';
        if (garbageCount_ > 0) --garbageCount_;
    }
    int64_t due = nowNs + replyDelayNs_;
    // A reply is never due before the last queued chunk, so replies keep their order even after
    // the delay is shortened.
    if (!outgoing_.empty()) due = std::max(due, outgoing_.back().dueNs);
    if (split_ && text.size() > 1) {
        size_t half = text.size() / 2;
        // Splitting at half: "A#" becomes "A", then "#" one gap later. When the queue is full, the
        // reply is lost whole.
        enqueue({{due, text.substr(0, half)}, {due + splitGapNs_, text.substr(half)}});
    } else {
        enqueue({{due, text}});
    }
}

// All chunks of one reply or none: half a reply would read as a different one.
bool Gm528Device::enqueue(std::vector<Chunk> chunks)
{
    size_t size = 0;
    for (const Chunk &c : chunks) size += c.bytes.size();
    // Capacity is checked for all chunks together before any is pushed.
    if (queuedBytes_ + size > kMaxQueuedBytes) return false;
    for (Chunk &c : chunks) outgoing_.push_back(std::move(c));
    queuedBytes_ += size;
    return true;
}

std::string Gm528Device::takeDue(int64_t nowNs, size_t maxBytes)
{
    std::string out;
    // Stops at the first chunk that is not yet due or does not fit. Chunks are never cut, so a
    // chunk larger than maxBytes waits until more room is offered.
    while (!outgoing_.empty() && outgoing_.front().dueNs <= nowNs &&
           out.size() + outgoing_.front().bytes.size() <= maxBytes) {
        out += outgoing_.front().bytes;
        queuedBytes_ -= outgoing_.front().bytes.size();
        outgoing_.pop_front();
    }
    return out;
}

void Gm528Device::discardOutput()
{
    outgoing_.clear();
    queuedBytes_ = 0;
}

void Gm528Device::setLineHeld(bool held)
{
    lineHeld_ = held;
    // Releasing the line forgets queued replies and a half-received command on every call. Holding
    // it keeps both.
    if (held) return;
    discardOutput();
    rxBuffer_.clear();
}

std::string Gm528Device::replyForG() const
{
    const Parameters &p = params_;
    std::ostringstream out;
    out << 'G';
    // With the default parameters, method 0 answers "G1500,1000,0,0,5". Direct methods report
    // their method number and duration in place of frequency and ramp.
    switch (p.method) {
        case 0:
            out << p.urMax << ',' << p.irMax10 << ",0," << p.frequencyCode << ',' << p.ramp;
            break;
        case 1:
            out << p.udMax << ',' << p.idMax10 << ",1," << p.frequencyCode << ',' << p.ramp;
            break;
        default:
            out << p.uDirect << ',' << p.iDirect10 << ',' << p.method << ',' << p.duration100;
            break;
    }
    return out.str();
}

std::string Gm528Device::replyForI() const
{
    std::ostringstream out;
    out << 'I' << status_ << ',' << params_.method;
    // Measured values are added for statuses above 1 other than 3. The current goes out in
    // hundredths of a uA: 1.234 uA becomes 123.
    if (status_ > 1 && status_ != 3) out << ',' << measuredU_ << ',' << std::llround(measuredI_ * 100);
    return out.str();
}

// Nine fields; an empty or negative field leaves its parameter as it was. A set that
// carries both the reverse and the forward limits (a whole parameter row) is kept for
// every method, and the method chosen on the front panel (`method N`) stays. A partial
// set selects the method it is for: the direct voltage with a duration a direct test
// (D direkt when only forward limits come with it), otherwise the reverse or the
// forward limits the R or the D curve.
bool Gm528Device::applyParameters(const std::string &text)
{
    // One malformed field rejects the whole command and leaves params_ unchanged. A negative field
    // counts as not given.
    std::vector<std::string> fields = splitFields(text);
    if (fields.size() != 9) return false;
    long long v[9];
    bool given[9];
    for (int k = 0; k < 9; ++k) {
        given[k] = false;
        if (fields[k].empty()) continue;
        if (!parseInt(fields[k], &v[k])) return false;
        given[k] = v[k] >= 0;
    }
    // Only the upper bound needs clamping, since given fields are never negative.
    auto clampInt = [](long long x, long long hi) { return static_cast<int>(std::min(x, hi)); };
    Parameters p = params_;
    if (given[0]) p.urMax = clampInt(v[0], 6000);
    if (given[1]) p.irMax10 = clampInt(v[1], 100000);
    if (given[2]) p.udMax = clampInt(v[2], 6000);
    if (given[3]) p.idMax10 = clampInt(v[3], 100000);
    if (given[4]) p.frequencyCode = clampInt(v[4], 5);
    if (given[5]) p.ramp = clampInt(v[5], 999);
    if (given[6]) p.uDirect = clampInt(v[6], 6000);
    if (given[7]) p.iDirect10 = clampInt(v[7], 100000);
    if (given[8]) p.duration100 = clampInt(v[8], 99999);
    bool reverse = given[0] || given[1], forward = given[2] || given[3];
    // For example, "P,,,,,,2000,,500" sets the direct voltage and a duration of 5 s, with no
    // limits, so the method becomes 2. Fields 2 and 3 alone select method 1. A zero duration does
    // not select a direct method.
    if (!(reverse && forward)) {
        if (given[6] && given[8] && v[8] > 0)
            p.method = forward ? 3 : 2;
        else if (reverse)
            p.method = 0;
        else if (forward)
            p.method = 1;
    }
    params_ = p;
    return true;
}

// Voltage is in volts and current in uA: irMax10 1000 gives 100.0. Methods 2 and 3 share the
// direct limits.
void Gm528Device::limitsFor(int method, double *uLimit, double *iLimitUa) const
{
    switch (method) {
        case 0:
            *uLimit = params_.urMax;
            *iLimitUa = params_.irMax10 / 10.0;
            break;
        case 1:
            *uLimit = params_.udMax;
            *iLimitUa = params_.idMax10 / 10.0;
            break;
        default:
            *uLimit = params_.uDirect;
            *iLimitUa = params_.iDirect10 / 10.0;
            break;
    }
}

void Gm528Device::publishIdle()
{
    double u, i;
    // The voltage and current ranges follow the limits of the selected method, with the output
    // off.
    limitsFor(params_.method, &u, &i);
    bench_.method = params_.method;
    bench_.frequencyCode = params_.frequencyCode;
    bench_.voltageRange = selectVoltageRange(u);
    bench_.currentRange = selectCurrentRange(i);
    bench_.outputOn = false;
    bench_.amplitude = RampSegment();
    benchChanged_ = true;
}

void Gm528Device::startTest(int64_t nowNs)
{
    publishIdle();
    limitsFor(params_.method, &uLimit_, &iLimit_);
    const bool direct = params_.method >= 2;
    // Direct methods rise in 0.2 s; the others take the ramp in seconds, at least 1. With a 1500 V
    // limit, ramp 5 and speed 2, the rise is 2.5 s and the slope is 600 V/s.
    double rise = direct ? kDirectRiseSeconds : std::max(params_.ramp, 1);
    rise /= speed_;
    bench_.outputOn = true;
    bench_.amplitude.t0Ns = nowNs;
    bench_.amplitude.a0 = 0;
    bench_.amplitude.target = uLimit_;
    bench_.amplitude.slope = uLimit_ > 0 ? uLimit_ / rise : 0;
    benchChanged_ = true;
    holdEndNs_ = 0;
    measuredU_ = 0;
    measuredI_ = 0;
    status_ = kRamping;
}

void Gm528Device::endTest(int status, int64_t nowNs)
{
    // Take the last measurement, then switch the output off.
    PeakValues peak = peakValuesAt(bench_, nowNs);
    // Measurements are kept only if a test was actually running, so earlier results are not
    // overwritten.
    if (status_ == kRamping || status_ == kHolding) {
        measuredU_ = static_cast<int>(std::lround(peak.voltage));
        measuredI_ = peak.current;
    }
    status_ = status;
    bench_.outputOn = false;
    bench_.amplitude = RampSegment();
    benchChanged_ = true;
}

void Gm528Device::tick(int64_t nowNs)
{
    if (running()) {
        PeakValues peak = peakValuesAt(bench_, nowNs);
        measuredU_ = static_cast<int>(std::lround(peak.voltage));
        measuredI_ = peak.current;
        // The current trip is checked first and wins over the voltage limit. An iLimit_ of 0
        // disables it.
        if (iLimit_ > 0 && peak.current >= iLimit_) {
            endTest(kILimit, nowNs);
        } else if (status_ == kRamping && peak.voltage >= uLimit_) {
            status_ = kHolding;
            // duration100 of 100 holds for 1 s. The hold is shortened by speed_ like the rise.
            double hold = params_.method >= 2 ? params_.duration100 / 100.0 : holdSeconds_;
            holdEndNs_ = nowNs + secondsToNs(hold / speed_);
        } else if (status_ == kHolding && nowNs >= holdEndNs_) {
            endTest(params_.method >= 2 ? kDuration : kULimit, nowNs);
        }
    }
    // The demo runs after the test update, so it sees a test that ended in this same tick.
    if (demo_) demoStep(nowNs);
}

void Gm528Device::insertNewPart()
{
    // Each new part gets random factors around nominal, and status 11 until a test or parameters
    // replace it.
    std::uniform_real_distribution<double> knee(0.97, 1.03), leak(0.5, 2.0), cap(0.9, 1.1);
    bench_.spread.knee = knee(rng_);
    bench_.spread.leakage = leak(rng_);
    bench_.spread.capacitance = cap(rng_);
    benchChanged_ = true;
    status_ = kNewPart;
}

// Demo: insert a part, start a second later, show the result for two seconds,
// stand idle for a second (status 0, so the program asks for the parameters),
// again.
void Gm528Device::demoStep(int64_t nowNs)
{
    // A running test is never interrupted. The first insertion happens on the first tick, because
    // demoNextNs_ starts at 0. After that the cycle is insert, wait 1 s, test until it ends, show
    // for 2 s, then idle for 1 s.
    if (running()) return;
    if (demoPhase_ == kDemoTesting) {
        demoPhase_ = kDemoShowing;
        demoNextNs_ = nowNs + 2000000000;
        return;
    }
    if (nowNs < demoNextNs_) return;
    if (demoPhase_ == kDemoInserted) {
        startTest(nowNs);
        demoPhase_ = kDemoTesting;
        return;
    }
    if (demoPhase_ == kDemoShowing) {
        status_ = kIdle;
        demoPhase_ = kDemoIdle;
        demoNextNs_ = nowNs + 1000000000;
        return;
    }
    insertNewPart();
    demoPhase_ = kDemoInserted;
    demoNextNs_ = nowNs + 1000000000;
}

std::string Gm528Device::statusLine() const
{
    std::ostringstream out;
    double u, i;
    limitsFor(params_.method, &u, &i);
    out << "status " << status_ << " method " << params_.method << " preset " << presetName(bench_.preset)
        << " ulimit " << u << " ilimit " << i << " urange " << bench_.voltageRange << " irange "
        << bench_.currentRange << " measured " << measuredU_ << ' ' << measuredI_ << " line "
        << (lineHeld_ ? "held" : "free") << " queued " << queuedBytes_;
    return out.str();
}

std::string Gm528Device::control(const std::string &line, int64_t nowNs, bool *quit)
{
    std::vector<std::string> w = words(line);
    if (w.empty()) return "";
    const std::string &cmd = w[0];
    auto arg = [&](size_t k) { return k < w.size() ? w[k] : std::string(); };
    bool flag = false;
    double number = 0;
    // Only a whole, finite, non-negative number is accepted: "1.5" passes, while "1.5ms", "-1" and
    // "inf" fail.
    auto parseNumber = [&](const std::string &text) {
        try {
            size_t used = 0;
            number = std::stod(text, &used);
            return used == text.size() && std::isfinite(number) && number >= 0;
        } catch (...) {
            return false;
        }
    };

    if (cmd == "help") {
        return "ok preset NAME | newpart | error CODE [COUNT] | error clear | silent on|off | garbage "
               "on|off|N | split on|off [GAP_MS] | delay MS | speed FACTOR | hold SECONDS | spread KNEE LEAKAGE CAPACITANCE | method 0..3 | start | stop | "
               "demo "
               "on|off | raw TEXT | status | quit";
    }
    if (cmd == "preset") {
        Preset p;
        if (!presetFromName(arg(1), &p)) return "error unknown preset";
        bench_.preset = p;
        // A new preset resets the part's spread to nominal.
        bench_.spread = PartSpread();
        benchChanged_ = true;
        return std::string("ok preset ") + presetName(p);
    }
    if (cmd == "newpart") {
        if (running()) return "error test running";
        insertNewPart();
        return "ok status 11";
    }
    if (cmd == "error") {
        if (arg(1) == "clear") {
            errorCode_ = 0;
            errorCount_ = 0;
            return "ok";
        }
        if (arg(1).size() != 1) return "error code must be one character";
        long long count = 1;
        // The count defaults to 1. A count of 0 keeps the code until "error clear".
        if (!arg(2).empty() && (!parseInt(arg(2), &count) || count < 0)) return "error bad count";
        errorCode_ = arg(1)[0];
        errorCount_ = static_cast<int>(count);
        // Safety loop open or fault current: the test set switches off at once.
        if ((errorCode_ == '1' || errorCode_ == '2') && running()) endTest(kFault, nowNs);
        return "ok";
    }
    if (cmd == "silent") {
        if (!parseOnOff(arg(1), &flag)) return "error on or off";
        silent_ = flag;
        if (flag) outgoing_.clear();
        return "ok";
    }
    if (cmd == "garbage") {
        long long n;
        // An integer is tried first, so "garbage 1" garbles one reply rather than meaning "on".
        // Counts are capped at one million; "on" stores -1, which means every reply.
        if (parseInt(arg(1), &n) && n >= 0)
            garbageCount_ = static_cast<int>(std::min<long long>(n, 1000000));
        else if (parseOnOff(arg(1), &flag))
            garbageCount_ = flag ? -1 : 0;
        else
            return "error on, off or a count";
        return "ok";
    }
    if (cmd == "split") {
        if (!parseOnOff(arg(1), &flag)) return "error on or off";
        // The gap is optional; without it the previous gap stays in force, 50 ms initially.
        if (!arg(2).empty()) {
            if (!parseNumber(arg(2))) return "error gap in milliseconds";
            splitGapNs_ = secondsToNs(number / 1000);
        }
        split_ = flag;
        return "ok";
    }
    if (cmd == "delay") {
        if (!parseNumber(arg(1))) return "error milliseconds";
        replyDelayNs_ = secondsToNs(number / 1000);
        return "ok";
    }
    if (cmd == "speed") {
        if (!parseNumber(arg(1)) || number <= 0) return "error factor";
        speed_ = number;
        return "ok";
    }
    if (cmd == "spread") {
        // The part in the socket, changed in place: knee, leakage and capacitance factors.
        double f[3];
        for (int k = 0; k < 3; ++k) {
            // All three factors must be positive, and they are checked before the running test is.
            if (!parseNumber(arg(size_t(k) + 1)) || number <= 0) return "error spread KNEE LEAKAGE CAPACITANCE";
            f[k] = number;
        }
        if (running()) return "error test running";
        bench_.spread = PartSpread{f[0], f[1], f[2]};
        benchChanged_ = true;
        return "ok";
    }
    if (cmd == "hold") {
        if (!parseNumber(arg(1))) return "error seconds";
        holdSeconds_ = number;
        return "ok";
    }
    if (cmd == "method") {
        long long m;
        if (!parseInt(arg(1), &m) || m < 0 || m > 3) return "error method 0..3";
        if (running()) return "error test running";
        params_.method = static_cast<int>(m);
        // Manual mode survives a change of method; any other status becomes idle.
        if (status_ != kManual) status_ = kIdle;
        publishIdle();
        return "ok method " + std::to_string(m);
    }
    if (cmd == "start") {
        if (running()) return "error test running";
        startTest(nowNs);
        return "ok status 1";
    }
    if (cmd == "stop") {
        if (!running()) return "error no test running";
        endTest(kStopped, nowNs);
        return "ok status 4";
    }
    if (cmd == "demo") {
        if (!parseOnOff(arg(1), &flag)) return "error on or off";
        demo_ = flag;
        demoPhase_ = kDemoIdle;
        demoNextNs_ = 0;
        return "ok";
    }
    if (cmd == "raw") {
        // Sends the text after the first "raw", minus one space, with no error prefix, garbling,
        // '#', split or delay.
        size_t at = line.find("raw");
        std::string text = line.substr(at + 3);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (text.empty()) return "error nothing to send";
        // Raw text is due now, or after the last queued chunk if that is later, so the order is
        // kept.
        int64_t due = outgoing_.empty() ? nowNs : std::max(nowNs, outgoing_.back().dueNs);
        if (!enqueue({{due, text}})) return "error reply queue full";
        return "ok";
    }
    if (cmd == "status") return "ok " + statusLine();
    if (cmd == "quit") {
        // quit may be null, as in calls made before the main loop starts.
        if (quit) *quit = true;
        return "ok";
    }
    return "error unknown command (try help)";
}

}  // namespace tk419sim
