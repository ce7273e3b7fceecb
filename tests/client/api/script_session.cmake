# Session and SessionContext in script (second logins as a script
# application, the context's current session, collection) and the AI
# chat-completion call of Orvandel against a loopback HTTPS peer, in sessions
# logged in to the stand-in (TLS) with the main-road seed.
orv_test(script_session
  SOURCES script_session_test.cc script_session_ai_test.cc
  LIBS orv_session orv_api orv_communication)
