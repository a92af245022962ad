// One reading of instrument 1 or 2: the code's row of the reading tables
// requests, receives, cuts and converts it.

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "platform/rtl/codec.h"

namespace app {

namespace {

// AskYesNo-free control characters for the SendStxOrEnq step; `flag` picks which one is sent.
constexpr char kStx = 0x02;
constexpr char kEnq = 0x05;

// Between two attempts at a reply: the window events run and the thread
// rests a moment, so an instrument that keeps answering nonsense does not
// hold the processor.
void Breathe() {
    AppPump().ProcessMessages();
    AppSleeper().Sleep(1);
}

}  // namespace

// Carries out one of a row's step lists in order against the instrument's port and reader. Once
// the reader's CancelJob is set, only the Send and SendStxOrEnq steps are skipped here; flush,
// DTR, wait and read steps still run.
void TFormTaster5::RunReadSteps(const std::vector<ReadStep>& steps, Instrument ins, bool flag) {
    THeidenhain6& reader = ins.reader;
    for (const ReadStep& step : steps) {
        switch (step.op) {
            case ReadOp::Wait:
                Wait(step.ms, reader);
                break;
            case ReadOp::Send:
                if (!reader.CancelJob) SendIfOpen(ins.port, step.text);
                break;
            case ReadOp::SendStxOrEnq:
                if (!reader.CancelJob) SendIfOpen(ins.port, std::string(1, flag ? kEnq : kStx));
                break;
            case ReadOp::FlushIn:
                ins.port.FlushInBuffer();
                break;
            case ReadOp::DtrOn:
                ins.port.SetDtr(true);
                break;
            case ReadOp::DtrOff:
                ins.port.SetDtr(false);
                break;
            case ReadOp::DiscardLine: {
                std::string line;
                // The line is read only to take it off the port; its text is not used.
                LoopForLine(ins.number, line);
                break;
            }
            case ReadOp::DiscardRead13:
                reader.Read13();
                break;
            case ReadOp::DiscardRead13NoFlush:
                reader.Read13NoFlush();
                break;
            case ReadOp::SetMotorCapMoving:
                MotorCapMoving = true;
                break;
            case ReadOp::WaitUnlessMotorOn:
                // The wait applies only while the station's MotorOn flag is off.
                if (state_.MotorOn == kFlagOff) Wait(step.ms, reader);
                break;
            case ReadOp::BeepIfFlag:
                if (flag) prompts_.Beep();
                break;
        }
    }
}

// Reads one value through the table row found for the instrument number and code. The request
// steps run once, then the each/receive/check cycle repeats until a reply is taken, the check says
// Stop, or the job is cancelled. The after steps run next, then the convert. `value` and `second`
// are written only when the converter sets them, or by the Zero policy.
void TFormTaster5::GetVal(Instrument ins, DeviceCode code, bool flag, double& second,
                          double& value) {
    THeidenhain6& reader = ins.reader;
    if (reader.CancelJob) return;
    const ReadingRow* row = FindReadingRow(ins.number, code);
    // A code with no row for this instrument leaves both outputs as they were.
    if (row == nullptr) return;
    // Each pass of this loop is one full request; only a Retry after a failed conversion starts
    // another pass.
    for (;;) {
        if (reader.CancelJob) return;
        Reading reading;
        reading.code = code;
        reading.flag = flag;
        RunReadSteps(row->request, ins, flag);
        bool taken = false;
        while (!reader.CancelJob) {
            RunReadSteps(row->each, ins, flag);
            if (reader.CancelJob) break;
            // Cleared before every receive, so a rejected reply does not carry over into the next
            // attempt.
            reading.reply.clear();
            reading.text2.clear();
            row->receive(*this, reading);
            if (reader.CancelJob) break;
            // A row without a check takes the first reply it receives.
            Verdict verdict = row->check == nullptr ? Verdict::Take : row->check(*this, reading);
            if (verdict == Verdict::Take) {
                taken = true;
                break;
            }
            if (verdict == Verdict::Stop) break;
            // A verdict other than Take or Stop asks again after letting the window events run.
            Breathe();
        }
        // Runs whether or not a reply was taken, and even after a cancel.
        RunReadSteps(row->after, ins, flag);
        // With no taken reply, or no convert function, the outputs are not touched.
        if (reader.CancelJob || !taken || row->convert == nullptr) return;
        try {
            // A garbled reply goes down the same path as one that does not convert, so the row's
            // error policy decides what happens.
            if (reading.garbled) {
                throw rtl::EConvertError("'" + reading.reply + "' has a letter inside its number");
            }
            row->convert(*this, reading);
        } catch (const rtl::EConvertError&) {
            switch (row->on_error) {
                case OnError::Retry:
                    Breathe();
                    // Retry repeats the whole request, request steps included. Nothing counts the
                    // attempts; only a good conversion or a cancel ends the loop.
                    continue;
                case OnError::Ignored:
                    return;
                case OnError::Zero:
                    // Zero clears `value` only; `second` keeps what it held.
                    value = 0;
                    return;
                case OnError::Beep:
                    prompts_.Beep();
                    return;
                case OnError::Cancel:
                    prompts_.Beep();
                    // The warning appears only when the row has a message. The cancel then goes to
                    // whichever instrument the reading belongs to.
                    if (!row->message.empty()) prompts_.Warning(rtl::Utf8ToAnsi(row->message));
                    if (ins.number == 1) {
                        ONECancel5(code, 0);
                    } else {
                        TWOCancel5(code, 0);
                    }
                    return;
                // Unlike Cancel, this always cancels instrument one and cancels before the beep.
                // It shows the warning even when the message is empty, adding the raw reply and a
                // slash.
                case OnError::CancelFirst:
                    ONECancel5(code, 0);
                    prompts_.Beep();
                    prompts_.Warning(rtl::Utf8ToAnsi(row->message) + reading.reply + "/");
                    return;
                case OnError::Failure:
                // These two rethrow, so TT1GetVal and TT2GetVal deal with the failure.
                case OnError::PassedOn:
                    throw;
            }
        }
        // Only the parts the converter set are copied out; an unset optional leaves the caller's
        // variable as it was.
        if (reading.value) value = *reading.value;
        if (reading.second) second = *reading.second;
        return;
    }
}

// Instrument one's entry point: any rtl::Exception from GetVal ends here, either as a reported
// lost line or as zeroed outputs with ComError set.
void TFormTaster5::TT1GetVal(DeviceCode code, std::uint16_t, bool flag, double& second,
                             double& value) {
    try {
        GetVal(One(), code, flag, second, value);
    } catch (const rtl::Exception&) {
        // A port that went away is no reading: the instrument is ended and
        // the loss reported once; the outputs keep what they held.
        if (ReportLostLine(One())) return;
        // A reply the row does not protect ends the reading: the run sees
        // zeros and the communication error.
        prompts_.ShowMessage("A: " + UiText(state_, text::kPortNotOpenOrNoAnswer));
        value = 0;
        second = 0;
        state_.ComError = kFlagOn;
        return;
    }
    // A wait that the loss ended.
    ReportLostLine(One());
}

void TFormTaster5::TT2GetVal(DeviceCode code, std::uint16_t, bool flag, double& second,
                             double& value) {
    try {
        GetVal(Two(), code, flag, second, value);
    } catch (const rtl::Exception&) {
        // A lost line is reported here; other failures go to the caller.
        if (ReportLostLine(Two())) return;
        // Unlike instrument one, failures other than a lost line reach the caller.
        throw;
    }
    // Also called on the normal path, because Poll ends a read on a lost line by setting
    // CancelJob, with no exception.
    ReportLostLine(Two());
}

}  // namespace app
