// Keeps the broker client library non-empty until its first sources land.
namespace kyr_broker_placeholder {}
