// The context's lifecycle: opening the two streams and the parameter list over a
// socket, replacing the list, and releasing everything at the end.
#include "frame/alloc.h"
#include "nvx.h"
#include "streams/param_list.h"
#include "streams/stream_record.h"
#include "streams/stream_write.h"

namespace nvx {
namespace {

void ReleaseContext(StreamContext* context) {
    ReleaseStream(context->read_stream);
    ReleaseStream(context->write_stream);
    ReleaseParamList(context->param_list);
    Release(context);
}

// The context with its list and both streams; null (nothing left allocated) when
// memory ran out.
StreamContext* CreateContext(NVX_SOCKET s, int32_t read_size, int32_t write_size) {
    auto* context = static_cast<StreamContext*>(Allocate(sizeof(StreamContext)));
    if (!context) return nullptr;
    *context = StreamContext{s, nullptr, nullptr, nullptr};
    context->param_list = CreateParamList();
    if (context->param_list) context->read_stream = CreateStream(context, read_size, kStreamRead);
    if (context->read_stream) {
        context->write_stream = CreateStream(context, write_size, kStreamWrite);
    }
    if (!context->write_stream) {
        ReleaseContext(context);
        return nullptr;
    }
    return context;
}

}  // namespace
}  // namespace nvx

extern "C" NVX_API int32_t NVXS_Open(NVX_SOCKET s, int32_t read_size, int32_t write_size,
                                     StreamContext** context, SocketStream** read_stream,
                                     SocketStream** write_stream, char*** params) {
    if (!context) return -1;
    // A failed open leaves no dangling handle behind for a later NVXS_Finish.
    *context = nullptr;
    if (read_size < 1 || write_size < 1) return -1;
    StreamContext* made = nvx::CreateContext(s, read_size, write_size);
    if (!made) return -1;
    *context = made;
    if (read_stream) *read_stream = made->read_stream;
    if (write_stream) *write_stream = made->write_stream;
    if (params) *params = made->param_list->array;
    return 0;
}

extern "C" NVX_API void NVXS_Reset(StreamContext** context, char*** params) {
    if (!context || !*context) return;
    StreamContext* c = *context;
    ParamList* fresh = nvx::CreateParamList();
    if (fresh) {
        nvx::ReleaseParamList(c->param_list);
        c->param_list = fresh;
    } else {
        // Without memory for a new list the old one is emptied in place, so the
        // context always has a list to hand out.
        nvx::EmptyParamList(c->param_list);
    }
    if (params) *params = c->param_list->array;
}

extern "C" NVX_API void NVXS_Finish(StreamContext** context) {
    if (!context || !*context || !(*context)->read_stream) return;
    StreamContext* c = *context;
    nvx::CloseStream(c->write_stream);
    nvx::ReleaseContext(c);
    // A second NVXS_Finish on the same variable then does nothing.
    *context = nullptr;
}
